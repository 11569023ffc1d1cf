// The Federal Express sender edited through the real program in tmux, and
// FED_FROM.DAT read back afterwards.
#include "data/files.h"
#include "fixtures/harness.h"
#include "platform/text/field.h"
#include "tmux/tmux.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
constexpr const char* kPassword = "tmux-form-owner-password";

// The program on a working directory of its own, made by tagomatic-setup.
class SenderFormTmux : public testing::Test {
protected:
  void SetUp() override {
    TAGO_NEED_TMUX();
    ASSERT_EQ(access(kTagomatic.c_str(), X_OK), 0) << "build the tagomatic target first";
    ASSERT_EQ(run_setup({dir.str()}, kPassword).status, 0) << "tagomatic-setup failed";
  }
  std::string command() const {
    return tmux_test::program_in(dir.str(), std::string("TAGOMATIC_OWNER_PASSWORD=") + kPassword);
  }
  // From the form just left: back in the pull-down, on the same item;
  // Ctrl-Esc twice ends the program.
  static ::testing::AssertionResult leave_from_the_pull_down(tmux_test::Tmux& t) {
    if (!t.wait_for("Edit Fed Express Sender Info")) return ::testing::AssertionFailure() << t.capture();
    t.send_keys({"C-Escape"});
    if (!t.wait_gone("Edit Fed Express Sender Info")) return ::testing::AssertionFailure() << t.capture();
    t.send_keys({"C-Escape"});
    if (!t.wait_for("exit=0")) return ::testing::AssertionFailure() << t.capture();
    return ::testing::AssertionSuccess();
  }
  TempDir dir;
};
} // namespace

TEST_F(SenderFormTmux, EditFedSenderThroughTheProgram) {
  tmux_test::Tmux t(command());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Edit Lists")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Edit Fed Express Sender Info")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Update Sender Information (Federal Express)")) << t.capture();
  ASSERT_TRUE(t.wait_for("Record will be Changed")) << t.capture();

  auto type = [&](const std::string& text) { t.send_keys({"-l", text}); };
  auto enter = [&] { t.send_keys({"Enter"}); };
  type("123456789");
  enter();
  type("USA");
  enter();
  type("Tmux Sender");
  enter();
  type("(212)5550100");
  enter();
  // The phone is shown in its US form at once.
  ASSERT_TRUE(t.wait_for("212 555-0100")) << t.capture();
  type("Acme Shipping");
  enter();
  enter();
  type("1 Dock Street");
  enter();
  type("New York");
  enter();
  type("ny");
  enter();
  type("100011234");
  ASSERT_TRUE(t.wait_for("100011234")) << t.capture();
  t.send_keys({"C-Enter"});
  ASSERT_TRUE(t.wait_gone("Update Sender Information")) << t.capture();
  ASSERT_TRUE(leave_from_the_pull_down(t));

  // What the program wrote.
  Files files(dir.str(), {}, kPassword);
  KeyedFile& f = files.db.fed_from;
  f.open();
  ASSERT_FALSE(files.err.failed()) << files.err.text;
  EXPECT_EQ(f.records(), 1);
  FedRecord r{};
  f.get(1, &r);
  ASSERT_FALSE(files.err.failed()) << files.err.text;
  EXPECT_EQ(pic::get(r.ACCOUNT, 11), "123456789  ");
  EXPECT_EQ(pic::get(r.F_COUNTRY, 7), "USA    ");
  EXPECT_EQ(pic::rtrim(pic::get(r.F_NAME, 25)), "Tmux Sender");
  EXPECT_EQ(pic::get(r.F_PHONE, 12), "212 555-0100");
  EXPECT_EQ(pic::rtrim(pic::get(r.F_COMPANY, 30)), "Acme Shipping");
  EXPECT_EQ(pic::rtrim(pic::get(r.F_DEPT, 5)), "");
  EXPECT_EQ(pic::rtrim(pic::get(r.F_STREET, 30)), "1 Dock Street");
  EXPECT_EQ(pic::rtrim(pic::get(r.F_CITY, 19)), "New York");
  EXPECT_EQ(pic::get(r.F_STATE, 2), "NY");
  EXPECT_EQ(pic::get(r.F_ZIP, 10), "10001-1234");
}

// Two lines pasted into the name field through a real terminal: the text
// goes into the field, the line feed saves nothing and reaches no menu.
TEST_F(SenderFormTmux, APastedLineFeedDoesNotSaveTheForm) {
  tmux_test::Tmux t(command());
  ASSERT_TRUE(t.wait_for("Edit Lists")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Edit Fed Express Sender Info")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Record will be Changed")) << t.capture();
  t.send_keys({"Enter"});
  t.send_keys({"Enter"}); // the name field
  t.paste("Pasted Name\nSecond line\n");
  t.send_keys({"-l", "!"});
  ASSERT_TRUE(t.wait_for("Pasted NameSecond line!")) << t.capture();
  EXPECT_NE(t.capture().find("Update Sender Information (Federal Express)"), std::string::npos);
  t.send_keys({"C-Escape"}); // leave without saving
  ASSERT_TRUE(t.wait_gone("Update Sender Information")) << t.capture();
  ASSERT_TRUE(leave_from_the_pull_down(t));

  Files files(dir.str(), {}, kPassword);
  KeyedFile& f = files.db.fed_from;
  f.open();
  ASSERT_FALSE(files.err.failed()) << files.err.text;
  FedRecord r{};
  f.get(1, &r);
  ASSERT_FALSE(files.err.failed()) << files.err.text;
  EXPECT_EQ(pic::rtrim(pic::get(r.F_NAME, 25)), ""); // nothing was saved
}

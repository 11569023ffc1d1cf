// The Federal Express sender edited through the real program in tmux, and
// FED_FROM.DAT read back afterwards.
#include "data/files.h"
#include "harness.h"
#include "platform/picture.h"
#include "tmux/tmux.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
using tmux_test::kProgram;
constexpr const char* kPassword = "tmux-form-owner-password";

} // namespace

TEST(SenderFormTmux, EditFedSenderThroughTheProgram) {
  TAGO_NEED_TMUX();
  ASSERT_EQ(access(kProgram.c_str(), X_OK), 0) << "build the tagomatic target first";
  TempDir dir;
  ASSERT_EQ(tmux_test::set_up(kPassword, {dir.str()}), 0) << "tagomatic-setup failed";

  tmux_test::Tmux t(tmux_test::program_in(dir.str(), std::string("TAGOMATIC_OWNER_PASSWORD=") + kPassword));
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
  ASSERT_TRUE(t.wait_until([](const std::string& s) {
    return s.find("Update Sender Information") == std::string::npos;
  })) << t.capture();
  // Back in the pull-down, on the same item; Ctrl-Esc twice ends the program.
  ASSERT_TRUE(t.wait_for("Edit Fed Express Sender Info")) << t.capture();
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_until([](const std::string& s) {
    return s.find("Edit Fed Express Sender Info") == std::string::npos;
  })) << t.capture();
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_for("exit=0")) << t.capture();

  // What the program wrote.
  Station st(dir.str());
  st.pf.files.set_owner_password(kPassword);
  KeyedFile f(st.pf.files, decl::FED_FROM);
  f.open();
  ASSERT_FALSE(st.pf.err.failed()) << st.pf.err.text;
  EXPECT_EQ(f.records(), 1);
  FedRecord r{};
  f.get(1, &r);
  ASSERT_FALSE(st.pf.err.failed()) << st.pf.err.text;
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
TEST(SenderFormTmux, APastedLineFeedDoesNotSaveTheForm) {
  TAGO_NEED_TMUX();
  ASSERT_EQ(access(kProgram.c_str(), X_OK), 0) << "build the tagomatic target first";
  TempDir dir;
  ASSERT_EQ(tmux_test::set_up(kPassword, {dir.str()}), 0) << "tagomatic-setup failed";
  tmux_test::Tmux t(tmux_test::program_in(dir.str(), std::string("TAGOMATIC_OWNER_PASSWORD=") + kPassword));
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
  ASSERT_TRUE(t.wait_until([](const std::string& s) {
    return s.find("Update Sender Information") == std::string::npos;
  })) << t.capture();
  ASSERT_TRUE(t.wait_for("Edit Fed Express Sender Info")) << t.capture();
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_until([](const std::string& s) {
    return s.find("Edit Fed Express Sender Info") == std::string::npos;
  })) << t.capture();
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_for("exit=0")) << t.capture();

  Station st(dir.str());
  st.pf.files.set_owner_password(kPassword);
  KeyedFile f(st.pf.files, decl::FED_FROM);
  f.open();
  ASSERT_FALSE(st.pf.err.failed()) << st.pf.err.text;
  FedRecord r{};
  f.get(1, &r);
  ASSERT_FALSE(st.pf.err.failed()) << st.pf.err.text;
  EXPECT_EQ(pic::rtrim(pic::get(r.F_NAME, 25)), ""); // nothing was saved
}

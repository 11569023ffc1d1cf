// A marked batch printed from the real program in tmux to a file device.
#include "data/files.h"
#include "fixtures/harness.h"
#include "fixtures/records.h"
#include "tmux/tmux.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {
constexpr const char* kPassword = "tmux-batch-owner";

// Three recipients and the options: the printer is the file OUT, appended
// to ("+"), so the file keeps every airbill of the batch.
void prepare(const std::string& dir) {
  Files files(dir, {}, kPassword);
  DataFiles& db = files.db;
  db.fed_ctl.open();
  db.fed_ctl.get(1, &db.CTL);
  set(db.CTL.DEVICE, "+OUT");
  set(db.CTL.AIRBILL, "00000000100");
  db.CTL.INCREMENT = 1;
  db.fed_ctl.put(&db.CTL);
  db.fed_to.create();
  db.fed_to.open();
  const char* names[] = {"Avery", "Blake", "Casey"};
  for (int i = 0; i < 3; ++i) {
    RecRecord r = recipient(i + 1, names[i]);
    set(r.R_COUNTRY, "USA");
    set(r.PAYMENT, "Sender");
    set(r.SERVICES, "Priority Lette");
    set(r.DELIVERY, "No");
    set(r.LOG_AIRBILLS, "Yes");
    db.fed_to.add(&r);
  }
  ASSERT_FALSE(files.err.failed()) << files.err.text;
}

// The number after a counter's label on the screen, -1 when absent.
long counter(const std::string& screen, const std::string& label) {
  size_t at = screen.find(label);
  if (at == std::string::npos) return -1;
  return std::strtol(screen.c_str() + at + label.size(), nullptr, 10);
}

TEST(BatchPrintTmux, MarkedRecipientsPrintInOrderToTheFileDevice) {
  TAGO_NEED_TMUX();
  TempDir dir;
  ASSERT_EQ(0, run_setup({dir.str()}, kPassword).status);
  prepare(dir.str());

  tmux_test::Tmux t(tmux_test::program_in(dir.str(), std::string("TAGOMATIC_OWNER_PASSWORD=") + kPassword));
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  t.send_keys({"Right", "Enter"});
  ASSERT_TRUE(t.wait_for("Print Fed Express labels from list")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Choose Recipient  (Federal Express)")) << t.capture();
  ASSERT_TRUE(t.wait_for("Casey")) << t.capture();
  t.send_keys({"F5"}); // Avery, then the bar moves down
  t.send_keys({"Down"});
  t.send_keys({"F5"}); // Casey
  ASSERT_TRUE(t.wait_until([](const std::string& s) { return counter(s, "Airbills:") == 2; })) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_until([](const std::string& s) { return counter(s, "Airbills:") == 0; })) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_gone("Choose Recipient")) << t.capture();
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_gone("Print Fed Express")) << t.capture();
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_for("exit=0")) << t.capture();

  // Two airbills of 837 bytes each: Avery's, then Casey's (record-number order).
  std::string out = read_file(dir.file("OUT"));
  ASSERT_EQ(2u * 837u, out.size());
  EXPECT_NE(std::string::npos, out.substr(0, 837).find("Avery"));
  EXPECT_NE(std::string::npos, out.substr(837).find("Casey"));
  EXPECT_EQ(std::string::npos, out.find("Blake"));

  Files files(dir.str(), {}, kPassword);
  DataFiles& db = files.db;
  db.fed_log.open();
  EXPECT_EQ(2, db.fed_log.records());
  db.fed_ctl.open();
  db.fed_ctl.get(1, &db.CTL);
  EXPECT_EQ("00000000102", std::string(db.CTL.AIRBILL, 11));
}
} // namespace

// The newcomer's first airbill in the real program: the delivered options
// (printer LPT1), no printer port, no print spooler. The notice says that
// nothing was printed, Esc closes it and the program goes on; nothing is
// logged and the airbill number stays.
#include "data/files.h"
#include "fixtures/harness.h"
#include "fixtures/records.h"
#include "tmux/tmux.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
constexpr const char* kPassword = "tmux-notice-owner";

TEST(PrintNoticeTmux, AnAirbillThatReachedNoPrinterIsToldAndTheProgramGoesOn) {
  TAGO_NEED_TMUX();
  for (const char* port : {"/dev/lp0", "/dev/usb/lp0"})
    if (std::filesystem::exists(port)) GTEST_SKIP() << port << " exists: LPT1 would print there";
  TempDir dir, nowhere;
  ASSERT_EQ(0, run_setup({dir.str()}, kPassword).status);
  {
    Files files(dir.str(), {}, kPassword);
    DataFiles& db = files.db;
    db.fed_to.create();
    db.fed_to.open();
    RecRecord r = recipient(1, "Avery", "Acme");
    set(r.R_COUNTRY, "USA");
    set(r.DELIVERY, "No");
    set(r.LOG_AIRBILLS, "Yes");
    db.fed_to.add(&r);
    ASSERT_FALSE(files.err.failed()) << files.err.text;
  }
  // A spooler socket where nothing listens: no standard printer either.
  tmux_test::Tmux t(tmux_test::program_in(dir.str(), std::string("TAGOMATIC_OWNER_PASSWORD=") + kPassword +
                                                         " CUPS_SERVER=" + nowhere.file("cups.sock") +
                                                         " LPDEST= PRINTER="));
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  t.send_keys({"Right", "Enter"});
  ASSERT_TRUE(t.wait_for("Print Fed Express labels from list")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Avery")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Printer LPT1: FILE NOT FOUND - nothing was printed")) << t.capture();
  EXPECT_TRUE(t.wait_for("Not printed, not logged: USA airbill for Avery, Acme")) << t.capture();
  EXPECT_TRUE(t.wait_for("Press Enter or Esc to continue")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_gone("nothing was printed")) << t.capture();
  EXPECT_NE(t.capture().find("Choose Recipient  (Federal Express)"), std::string::npos)
      << "back in the list:\n"
      << t.capture();
  EXPECT_EQ(t.capture().find("exit="), std::string::npos) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_gone("Choose Recipient")) << t.capture();
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_gone("Print Fed Express")) << t.capture();
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_for("exit=0")) << t.capture();

  Files files(dir.str(), {}, kPassword);
  DataFiles& db = files.db;
  db.fed_log.open();
  EXPECT_EQ(0, db.fed_log.records());
  db.fed_ctl.open();
  db.fed_ctl.get(1, &db.CTL);
  EXPECT_EQ("00000000001", std::string(db.CTL.AIRBILL, 11));
}
} // namespace

// A recipient's log in the real program: F10 on the recipient form, an entry
// viewed and one deleted, the report printed to the screen; and "tagomatic
// view" on a file and on a missing one.
#include "data/files.h"
#include "fixtures/harness.h"
#include "fixtures/records.h"
#include "platform/text/picture.h"
#include "tmux/tmux.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
// Setup, the seeding and the program's environment must all use this same password, since the
// files are opened under it.
constexpr const char* kPassword = "tmux-log-owner";

// Seeds the files before the program starts; Files goes out of scope on return. A failed ASSERT in
// here leaves only this function, so the test itself would run on.
void prepare(const std::string& dir) {
  Files files(dir, {}, kPassword);
  DataFiles& db = files.db;
  db.fed_to.create();
  db.fed_to.open();
  RecRecord r = recipient(1, "Avery");
  set(r.R_COUNTRY, "USA");
  set(r.LOG_AIRBILLS, "Yes");
  db.fed_to.add(&r);
  db.fed_log.create();
  db.fed_log.open();
  // Both entries carry recipient number 1 and the name Avery, with airbill numbers 101 and 102, so
  // only COMPANY tells them apart on the screen.
  for (int i = 1; i <= 2; ++i) {
    LogRecord l = log_entry(1, pic::pattern_number("###########", 100 + i), "Avery");
    set(l.COMPANY, i == 1 ? "First Airbill Co" : "Second Airbill Co");
    db.fed_log.add(&l);
  }
  ASSERT_FALSE(files.err.failed()) << files.err.text;
}

TEST(LogTmux, F10ListsTheLogAnEntryIsDeletedAndTheReportShowsOnTheScreen) {
  TAGO_NEED_TMUX();
  // The program's TMPDIR is a directory of its own, so that anything it leaves behind can be seen
  // at the end.
  TempDir dir, tmp;
  ASSERT_EQ(0, run_setup({dir.str()}, kPassword).status);
  prepare(dir.str());

  tmux_test::Tmux t(
      tmux_test::program_in(dir.str(), "TMPDIR='" + tmp.str() + "' TAGOMATIC_OWNER_PASSWORD=" + kPassword));
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Edit Recipients List")) << t.capture();
  t.send_keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(t.wait_for("Avery")) << t.capture();
  t.send_keys({"Enter"});
  // Wait for the form's key hint first, or F10 could reach the list instead.
  ASSERT_TRUE(t.wait_for("F10")) << t.capture();
  t.send_keys({"F10"});
  ASSERT_TRUE(t.wait_for("Show Log Entries")) << t.capture();
  ASSERT_TRUE(t.wait_for("Second Airbill Co")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Viewing log entry")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_gone("Viewing log entry")) << t.capture();
  // Home puts the bar on the first entry wherever viewing left it; DC is tmux's name for Delete.
  t.send_keys({"Home", "DC"}); // Del on the first entry
  ASSERT_TRUE(t.wait_for("Log entry will be deleted!")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_gone("First Airbill Co")) << t.capture();
  t.send_keys({"F7"});
  ASSERT_TRUE(t.wait_for("Please choose a destination")) << t.capture();
  t.send_keys({"Right", "Enter"});
  ASSERT_TRUE(t.wait_for("Press Enter to begin")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Show transaction log for selected recipients")) << t.capture();
  ASSERT_TRUE(t.wait_for("Second Airbill Co")) << t.capture();
  // This looks only once, so it follows the waits for the report's title and the surviving entry;
  // on a half-drawn screen it would pass for nothing.
  EXPECT_EQ(std::string::npos, t.capture().find("First Airbill Co"));
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for("Show Log Entries")) << t.capture();
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_gone("Show Log Entries")) << t.capture();
  // One Ctrl-Esc for each level still open: form, recipients list, pull-down, and the bar, where
  // it ends the program.
  t.send_keys({"C-Escape"});
  t.send_keys({"C-Escape"});
  t.send_keys({"C-Escape"});
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_for("exit=0", std::chrono::seconds(10))) << t.capture();
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path)); // no report, no index left

  // Counted afresh from the files after the exit: two added, one deleted, one left.
  Files files(dir.str(), {}, kPassword);
  files.db.fed_log.open();
  EXPECT_EQ(1, files.db.fed_log.records());
}

TEST(LogTmux, ViewShowsAFileAndAMissingOneIsAnError) {
  TAGO_NEED_TMUX();
  TempDir dir;
  dir.write("saved.txt", "a saved report\n\rsecond line\n");
  // The second view starts only when the first is closed; the sleep keeps the pane open for
  // reading.
  tmux_test::Tmux t("cd '" + dir.str() + "' && '" + kTagomatic + "' view saved.txt; echo exit=$?; '" +
                    kTagomatic + "' view nothing.txt; echo exit=$?; exec sleep 600");
  ASSERT_TRUE(t.wait_for("a saved report")) << t.capture();
  ASSERT_TRUE(t.wait_for("second line")) << t.capture();
  ASSERT_TRUE(t.wait_for("Rows 1-2")) << t.capture();
  t.send_keys({"Escape"});
  // exit=1 is printed last, so one capture then holds both results.
  ASSERT_TRUE(t.wait_for("exit=1")) << t.capture();
  const std::string screen = t.capture();
  EXPECT_NE(std::string::npos, screen.find("exit=0")) << screen;
  EXPECT_NE(std::string::npos, screen.find("nothing.txt: No such file or directory")) << screen;
}
} // namespace

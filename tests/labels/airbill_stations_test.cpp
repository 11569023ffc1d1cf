// Several stations logging airbills on the same files: separate processes,
// each with its own connection, as on a shared desk.
#include "labels/labels.h"
#include "platform/keys.h"
#include "platform/stop_box.h"
#include "shell/shell.h"
#include "station_rig.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(AirbillStations, TwoStationsNeverShareAnAirbillNumber) {
  TempDir dir;
  prepare(dir.path.string());
  const int N = 40;
  pid_t a = station_process(dir.path.string(), N, "OUT1");
  pid_t b = station_process(dir.path.string(), N, "OUT2");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (pid_t p : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Station s(dir.path.string());
  std::vector<std::string> numbers = s.airbills();
  EXPECT_EQ(numbers.size(), size_t(2 * N));
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct, handed_out(2 * N)) << "every number once, none skipped";
  EXPECT_EQ(s.airbill(), 41 + 3 * 2 * N);
  for (const char* out : {"OUT1", "OUT2"})
    EXPECT_EQ(read_file(dir.file(out)), expected_stream("usa.bin")) << out;
}

// A station killed at any moment of a batch leaves the log and the number in
// step: every logged number was advanced past, and none was advanced without
// its log entry.
TEST(AirbillStations, CrashLeavesLogAndNumberInStep) {
  TempDir dir;
  prepare(dir.path.string());
  Station watcher(dir.path.string());
  int64_t logged = 0;
  for (int round = 0; round < 6; ++round) {
    pid_t p = station_process(dir.path.string(), 1000000, "OUT");
    ASSERT_GT(p, 0);
    // Let it log a few, then pull the plug wherever it is.
    const int64_t until = logged + 2 + round;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (watcher.app.db.fed_log.records() < until && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    kill(p, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    std::vector<std::string> numbers = watcher.airbills();
    logged = int64_t(numbers.size());
    ASSERT_GE(logged, until) << "round " << round;
    std::set<std::string> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct, handed_out(int(logged))) << "round " << round;
    EXPECT_EQ(watcher.airbill(), 41 + 3 * logged) << "round " << round;
  }
  // The next station goes on at once from the number in the file.
  ASSERT_TRUE(watcher.print(1, "OUT"));
  EXPECT_EQ(watcher.airbills().size(), size_t(logged + 1));
  EXPECT_EQ(watcher.airbill(), 41 + 3 * (logged + 1));
}

// The log entry and the advanced number are committed together: when the
// commit cannot be made (another station keeps the options file locked for
// reading), neither is kept.
TEST(AirbillStations, CommitThatFailsKeepsNeitherLogNorNumber) {
  PrintDesk d;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(d.h.dir.file("FED_CTL.DAT").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::string message;
  d.h.keys.probe(
      [&](const Screen& s) { message = s.text(stop::kRow + 3, stop::kCol + 2, stop::kMessageWidth); });
  d.h.keys.key(key::Enter);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(pic::trim(message), "Ctl: FILE IS ALREADY LOCKED");
  EXPECT_EQ(d.db.fed_log.records(), 0);
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041");
  EXPECT_EQ(pic::get(d.db.CTL.AIRBILL, 11), "00000000041");
  EXPECT_EQ(d.out(), expected_stream("usa.bin"));
  // Nothing is left held: the next airbill logs at once with the same number.
  ASSERT_TRUE(d.h.run(FED_LABEL));
  ASSERT_EQ(d.log().size(), 1u);
  EXPECT_EQ(pic::get(d.log()[0].AIRBILL, 11), "00000000041");
}

// A full disk is said as such, not as a permission problem; the airbill is
// neither logged nor numbered, and the next one after space is freed is.
TEST(AirbillStations, FullDiskSaysDiskFull) {
  PrintDesk d;
  std::string message;
  d.h.keys.probe(
      [&](const Screen& s) { message = s.text(stop::kRow + 3, stop::kCol + 2, stop::kMessageWidth); });
  d.h.keys.key(key::Enter);
  d.h.pf.files.set_write_fault({WriteFault::DiskFull, 0});
  ASSERT_TRUE(d.h.run(FED_LABEL));
  d.h.pf.files.set_write_fault({});
  EXPECT_EQ(pic::trim(message), "Ctl: DISK FULL");
  EXPECT_EQ(d.db.fed_log.records(), 0);
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041");
  ASSERT_TRUE(d.h.run(FED_LABEL));
  ASSERT_EQ(d.log().size(), 1u);
  EXPECT_EQ(pic::get(d.log()[0].AIRBILL, 11), "00000000041");
}

// A station that starts while another prints logged airbills: start-up dates
// the options record, and must leave the airbill number the printer advanced.
TEST(AirbillStations, StartingStationKeepsTheAirbillNumber) {
  TempDir dir;
  prepare(dir.path.string());
  const int N = 400;
  pid_t printer = station_process(dir.path.string(), N, "OUT");
  ASSERT_GT(printer, 0);
  pid_t starter = fork();
  if (starter == 0) {
    // Start the program over and over while the printer runs.
    int starts = 0;
    for (;;) {
      ScriptConsole keys;
      keys.key(key::CtrlEsc);
      FixedClock clock{DateTime{2026, 12, 21, 8, 0, 0}};
      Platform pf(keys, clock, dir.path.string());
      pf.files.set_owner_password(kTestOwnerPassword);
      {
        App app(pf);
        try {
          TAGOMATC(app);
        } catch (...) {
          _exit(2);
        }
        ++starts;
        app.db.fed_log.open();
        if (app.db.fed_log.records() >= N) break;
      }
    }
    std::cout << "starts " << starts << "\n" << std::flush;
    _exit(starts > 0 ? 0 : 3);
  }
  ASSERT_GT(starter, 0);
  int status = 0;
  ASSERT_EQ(waitpid(printer, &status, 0), printer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  Station s(dir.path.string());
  std::vector<std::string> numbers = s.airbills();
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  const int64_t advance = (s.airbill() - 41) / 3;
  std::cout << "logged " << numbers.size() << ", distinct " << distinct.size() << ", advance " << advance
            << "\n";
  EXPECT_EQ(numbers.size(), size_t(N));
  EXPECT_EQ(distinct, handed_out(N)) << "every number once, none skipped";
  EXPECT_EQ(advance, N) << "the advance equals the log count";
}

} // namespace

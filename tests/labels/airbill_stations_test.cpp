// Several stations logging airbills on the same files: separate processes,
// each with its own connection, as on a shared desk. The cases run on both
// stores; on PostgreSQL each station works in a working directory of its
// own on one database.
#include "fixtures/screens.h"
#include "labels/labels.h"
#include "platform/keys.h"
#include "shell/shell.h"
#include "station_rig.h"
#include "store_place.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <set>
#include <thread>

namespace {

// Where the stations work, with the options and a sender.
struct Desk : StationPlaces {
  explicit Desk(StoreKind kind) : StationPlaces(kind) { prepare(first(), url); }
};

class AirbillStations : public testing::TestWithParam<StoreKind> {
protected:
  void SetUp() override { TAGO_NEED_STORE(GetParam()); }
};

TAGO_BOTH_STORES(AirbillStations);

TEST_P(AirbillStations, TwoStationsNeverShareAnAirbillNumber) {
  Desk desk(GetParam());
  const int N = 40;
  Child a = printing_station(desk.first(), N, "OUT1", desk.url);
  Child b = printing_station(desk.second(), N, "OUT2", desk.url);
  ASSERT_TRUE(a.started());
  ASSERT_TRUE(b.started());
  for (Child* p : {&a, &b})
    EXPECT_EQ(p->wait(), 0);
  PrintingStation s(desk.first(), desk.url);
  std::vector<std::string> numbers = s.airbills();
  EXPECT_EQ(numbers.size(), size_t(2 * N));
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct, handed_out(2 * N)) << "every number once, none skipped";
  EXPECT_EQ(s.airbill(), 41 + 3 * 2 * N);
  EXPECT_EQ(read_file(desk.first() + "/OUT1"), expected_stream("usa.bin"));
  EXPECT_EQ(read_file(desk.second() + "/OUT2"), expected_stream("usa.bin"));
}

// A station killed at any moment of a batch leaves the log and the number in
// step: every logged number was advanced past, and none was advanced without
// its log entry.
TEST_P(AirbillStations, CrashLeavesLogAndNumberInStep) {
  Desk desk(GetParam());
  PrintingStation watcher(desk.first(), desk.url);
  int64_t logged = 0;
  for (int round = 0; round < 6; ++round) {
    Child p = printing_station(desk.second(), 1000000, "OUT", desk.url);
    ASSERT_TRUE(p.started());
    // Let it log a few, then pull the plug wherever it is.
    const int64_t until = logged + 2 + round;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (watcher.app->db.fed_log.records() < until && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_TRUE(p.kill_now());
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
TEST(AirbillStationsSqlite, CommitThatFailsKeepsNeitherLogNorNumber) {
  PrintDesk d;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(d.h.dir.file("FED_CTL.DAT").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::string message;
  d.h.keys.probe([&](const Screen& s) { message = stop_message(s); });
  d.h.keys.key(key::Enter);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(message, "Ctl: FILE IS ALREADY LOCKED");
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
TEST(AirbillStationsSqlite, FullDiskSaysDiskFull) {
  PrintDesk d;
  std::string message;
  d.h.keys.probe([&](const Screen& s) { message = stop_message(s); });
  d.h.keys.key(key::Enter);
  d.h.pf.files.set_write_fault({WriteFault::DiskFull, 0});
  ASSERT_TRUE(d.h.run(FED_LABEL));
  d.h.pf.files.set_write_fault({});
  EXPECT_EQ(message, "Ctl: DISK FULL");
  EXPECT_EQ(d.db.fed_log.records(), 0);
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041");
  ASSERT_TRUE(d.h.run(FED_LABEL));
  ASSERT_EQ(d.log().size(), 1u);
  EXPECT_EQ(pic::get(d.log()[0].AIRBILL, 11), "00000000041");
}

// The connection lost in the middle of a batch of logged airbills: the
// airbill in hand is neither logged nor numbered and the stop box says why
// (the database and the server's reason); the next airbill reconnects and
// takes the number, so none is skipped. (The loss comes while the station
// waits for the options' row lock that another session keeps a moment.)
TEST(AirbillStationsPostgres, ConnectionLostDuringABatch) {
  TAGO_NEED_PG();
  Desk desk(StoreKind::Postgres);
  PrintingStation s(desk.first(), desk.url);
  ASSERT_TRUE(s.print(1, "OUT"));
  pg_test::OptionsLockCutOff admin(desk.url);
  std::string message, detail;
  s.keys.probe([&](const Screen& sc) {
    message = stop_message(sc);
    detail = stop_detail(sc);
  });
  s.keys.key(key::Enter);
  EXPECT_TRUE(s.print(1, "OUT")) << "the stop box went with Enter";
  EXPECT_EQ(admin.cut_off(), "true");
  EXPECT_EQ(message, "Ctl: NO DATABASE CONNECTION");
  const std::string db = pg_test::database_of(desk.url);
  EXPECT_EQ(detail.find(db + " on "), 0u) << detail;
  EXPECT_NE(detail.find("terminating connection due to administrator command"), std::string::npos) << detail;
  EXPECT_EQ(s.airbills(), (std::vector<std::string>{"00000000041"}));
  EXPECT_EQ(s.airbill(), 44);
  ASSERT_TRUE(s.print(1, "OUT"));
  EXPECT_EQ(s.airbills(), (std::vector<std::string>{"00000000041", "00000000044"}));
  EXPECT_EQ(s.airbill(), 47);
}

// Another station's change keeps the options (a station stopped in the
// middle of logging an airbill): the airbill waits for it in short looks,
// outside a change of its own, the keyboard and the clock looked at between
// them and the bottom row counting every second. Ctrl-Esc gives up at the
// look that finds it: nothing is logged or numbered, and once the other
// change ends the next airbill takes the number at once.
TEST(AirbillStationsPostgres, WaitForAnotherStationsChangeInLooks) {
  TAGO_NEED_PG();
  Desk desk(StoreKind::Postgres);
  Child other([&](Child& c) {
    PrintingStation st(desk.second(), desk.url);
    st.pf.files.begin();
    if (!st.pf.err.failed()) st.app->db.fed_ctl.hold_get(1, &st.app->db.CTL);
    c.tell(st.pf.err.failed() ? 'e' : 'k');
    c.next(); // until it is told to end
    st.pf.files.rollback();
    c.tell('k');
    return 0;
  });
  ASSERT_TRUE(other.started());
  ASSERT_TRUE(other.expect('k', -1));
  PrintingStation s(desk.first(), desk.url);
  CountedWait wait(s);
  std::string message;
  wait.before_look = [&](int look) {
    if (look != 3) return;
    s.keys.key(key::CtrlEsc);
    s.keys.probe([&](const Screen& sc) { message = stop_message(sc); });
    s.keys.key(key::Enter);
  };
  s.pf.files.set_waiter(&wait);
  EXPECT_TRUE(s.print(1, "OUT"));
  EXPECT_EQ(wait.rows, CountedWait::counting(4));
  EXPECT_EQ(message, "Ctl: RECORD IS ALREADY HELD");
  EXPECT_EQ(s.airbills(), std::vector<std::string>{});
  EXPECT_EQ(s.airbill(), 41);
  other.send('r');
  ASSERT_TRUE(other.expect('k', -1));
  ASSERT_TRUE(s.print(1, "OUT"));
  EXPECT_EQ(s.airbills(), (std::vector<std::string>{"00000000041"}));
  EXPECT_EQ(wait.rows.size(), 4u) << "no more waiting";
}

// A station that starts while another prints logged airbills: start-up dates
// the options record, and must leave the airbill number the printer advanced.
TEST_P(AirbillStations, StartingStationKeepsTheAirbillNumber) {
  Desk desk(GetParam());
  const int N = 400;
  Child printer = printing_station(desk.first(), N, "OUT", desk.url);
  ASSERT_TRUE(printer.started());
  Child starter([&](Child&) {
    // Start the program over and over while the printer runs.
    int starts = 0;
    for (;;) {
      Station st(desk.second(), desk.url, DateTime{2026, 12, 21, 8, 0, 0});
      st.keys.key(key::CtrlEsc);
      try {
        TAGOMATC(*st.app);
      } catch (...) {
        return 2;
      }
      ++starts;
      st.app->db.fed_log.open();
      if (st.app->db.fed_log.records() >= N) break;
    }
    std::cout << "starts " << starts << "\n" << std::flush;
    return starts > 0 ? 0 : 3;
  });
  ASSERT_TRUE(starter.started());
  EXPECT_EQ(printer.wait(), 0);
  EXPECT_EQ(starter.wait(), 0);

  PrintingStation s(desk.first(), desk.url);
  expect_in_step(s, N);
}

} // namespace

// Several stations logging airbills on the same files: separate processes,
// each with its own connection, as on a shared desk. The cases run on both
// stores; on PostgreSQL each station works in a working directory of its
// own on one database.
#include "fixtures/screens.h"
#include "fixtures/station_rig.h"
#include "fixtures/store_place.h"
#include "labels/labels.h"
#include "platform/screen/keys.h"
#include "shell/shell.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <set>
#include <thread>
#include <utility>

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

// What a trigger on the log does at COMMIT while its file seam.ARG is in the
// server's data directory: "standby" makes the commit wait, once its record
// is written, for a standby server that never answers (the server is set up
// to name one); "sleep" makes it sleep before the record is written.
constexpr const char* kCommitSeamSql = R"(
CREATE FUNCTION public.commit_seam() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF (pg_catalog.pg_stat_file('seam.' || TG_ARGV[0], true)).size IS NOT NULL THEN
    IF TG_ARGV[0] = 'sleep' THEN
      PERFORM pg_catalog.pg_sleep(600);
    ELSE
      PERFORM pg_catalog.set_config('synchronous_commit', 'on', true);
    END IF;
  END IF;
  RETURN NULL;
END $$;
CREATE CONSTRAINT TRIGGER standby AFTER INSERT ON tagomatic."FED_LOG.DAT" DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE FUNCTION public.commit_seam('standby');
CREATE CONSTRAINT TRIGGER sleep AFTER INSERT ON tagomatic."FED_LOG.DAT" DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE FUNCTION public.commit_seam('sleep');
)";

// The server stopped while a station commits a logged airbill: the answer to
// COMMIT never comes. Once the server is back, the station asks it what
// became of the change and tells what is true: kept (the airbill is logged
// and numbered, and the batch goes on without a word), not kept (the stop box
// says so, and the next airbill takes the number) or, when the user gave up
// waiting for the server, not known.
TEST(AirbillStationsPostgres, ServerStoppedDuringTheCommit) {
  TAGO_NEED_PG();
  const struct {
    const char* seam;       // see kCommitSeamSql
    const char* wait_event; // where the station's server process waits inside COMMIT
    bool give_up;           // the user gives up waiting for the server
    bool kept;
    const char* says; // how the stop box's detail ends; "" for no stop box
  } cases[] = {
      {"standby", "SyncRep", false, true, ""},
      {"sleep", "PgSleep", false, false, "; nothing of the change was kept"},
      {"standby", "SyncRep", true, true, "; whether the change was kept is not known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.seam) + (c.give_up ? ", given up" : ""));
    // A server of its own, whose settings change: a commit that asks for it
    // waits for the standby "nobody"; no other does.
    pg_test::Server server;
    ASSERT_TRUE(server.up()) << server.why();
    for (const char* sql : {"ALTER SYSTEM SET synchronous_standby_names = 'nobody'",
                            "ALTER SYSTEM SET synchronous_commit = 'local'"})
      ASSERT_EQ(pg_test::exec(server.conninfo(), sql), "");
    server.restart();
    const std::string url = prepared_database(server);
    TempDir dir;
    prepare(dir.str(), url);
    ASSERT_EQ(pg_test::exec(url, kCommitSeamSql), "");
    PrintingStation s(dir.str(), url);
    ASSERT_TRUE(s.print(1, "OUT")); // 41, the seam not armed

    const std::string armed = server.data_dir() + "/seam." + c.seam;
    write_file(armed, "");
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      const std::string waits = "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'tagomatic' "
                                "AND wait_event = '" +
                                std::string(c.wait_event) + "'";
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (pg_test::value(url, waits) != "1" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      server.stop_now();
      stopped = true;
    });
    // The server comes back (disarmed) when the station first waits for it;
    // a user who gives up leaves it stopped.
    bool back = false;
    auto bring_back = [&] {
      if (stopper.joinable()) stopper.join();
      std::remove(armed.c_str());
      if (!back) server.start();
      back = true;
    };
    // The station's own waiter shows the wait; the test decides its end.
    struct ServerWait : HoldWaiter {
      PrintingStation& st;
      std::function<void()> bring_back;
      bool give_up;
      std::vector<std::string> rows; // the bottom row at each look
      ServerWait(PrintingStation& s, std::function<void()> b, bool g)
          : st(s), bring_back(std::move(b)), give_up(g) {}
      bool waiting(int) override { return true; }
      bool reaching(int w) override {
        st.pf.hold_wait.reaching(w);
        rows.push_back(st.pf.screen.text(25, 1, 80));
        if (give_up) return false;
        bring_back();
        return true;
      }
      void over() override { st.pf.hold_wait.over(); }
    } wait(s, bring_back, c.give_up);
    s.pf.files.set_waiter(&wait);
    std::string message, detail;
    s.keys.probe([&](const Screen& sc) {
      message = stop_message(sc);
      detail = stop_detail(sc);
    });
    s.keys.key(key::Enter);
    EXPECT_TRUE(s.print(1, "OUT"));
    bring_back();
    EXPECT_TRUE(stopped) << "the server was stopped inside COMMIT";
    ASSERT_FALSE(wait.rows.empty()) << "the station waited for the server";
    EXPECT_EQ(wait.rows[0], pic::centre(StationWait::kServerText, Screen::Cols));
    EXPECT_EQ(s.pf.screen.text(25, 1, 80).find("WAITING"), std::string::npos) << "the row is given back";

    if (*c.says) {
      EXPECT_EQ(message, "Ctl: NO DATABASE CONNECTION");
      EXPECT_TRUE(detail.ends_with(c.says)) << detail;
      EXPECT_EQ(detail.find(pg_test::database_of(url) + " on "), 0u) << detail;
    } else {
      EXPECT_EQ(message, "") << detail;
    }
    std::vector<std::string> logged = {"00000000041"};
    if (c.kept) logged.push_back("00000000044");
    EXPECT_EQ(s.airbills(), logged);
    EXPECT_EQ(s.airbill(), c.kept ? 47 : 44);
    // The batch goes on: the next airbill takes the next number.
    s.pf.files.set_waiter(&s.pf.hold_wait);
    ASSERT_TRUE(s.print(1, "OUT"));
    logged.push_back(c.kept ? "00000000047" : "00000000044");
    EXPECT_EQ(s.airbills(), logged);
    EXPECT_EQ(s.airbill(), c.kept ? 50 : 47);
  }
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

// A backup and a check while another station prints logged airbills, on
// both stores: each backup is one moment of the files, so in the restored
// desk the log and the airbill number are in step (one entry per advance of
// the number, every logged number below it); the check beside the station
// finds nothing wrong.
#include "fixtures/keeping_desk.h"
#include "fixtures/screens.h"
#include "fixtures/station_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class BackupStations : public testing::TestWithParam<StoreKind> {
protected:
  void SetUp() override { TAGO_NEED_STORE(GetParam()); }
};

TAGO_BOTH_STORES(BackupStations);

TEST_P(BackupStations, EachBackupIsOneMomentOfTheFiles) {
  StationPlaces desk(GetParam());
  prepare(desk.first(), desk.url);
  PrintingStation watcher(desk.first(), desk.url);
  Child printer([&](Child&) {
    PrintingStation s(desk.second(), desk.url);
    return s.print(1000000, "OUT") ? 0 : 1;
  });
  ASSERT_TRUE(printer.started());
  struct Stop {
    Child& c;
    ~Stop() { c.kill_now(); } // it prints until stopped, however the test ends
  } stop{printer};
  TempDir work;
  int64_t logged = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The station has logged more since the last round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (watcher.app->db.fed_log.records() <= logged + 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_GT(watcher.app->db.fed_log.records(), logged + 3) << "the station stopped logging";
    const std::string file = work.file("round" + std::to_string(round) + ".backup");
    const Ran b = tagomatic_in(desk.first(), desk.url, {"backup", file});
    ASSERT_EQ(b.status, 0) << b.err;
    const Ran c = tagomatic_in(desk.first(), desk.url, {"check"});
    EXPECT_EQ(c.status, 0) << c.out << c.err;

    const std::string dir = work.file("round" + std::to_string(round));
    const Ran r = tagomatic_in(work.str(), "", {"restore", file, dir});
    ASSERT_EQ(r.status, 0) << r.err;
    PrintingStation restored(dir);
    const std::vector<std::string> numbers = restored.airbills();
    ASSERT_GT(int64_t(numbers.size()), logged);
    logged = int64_t(numbers.size());
    EXPECT_EQ(restored.airbill(), 41 + 3 * logged) << "one advance of the number per log entry";
    EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()), handed_out(int(logged)))
        << "every logged number below the stored one, none twice";
  }
}

} // namespace

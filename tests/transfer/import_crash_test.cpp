// An import killed (SIGKILL) at random moments while it stores its rows
// (spread over the time one takes to store them here), into a file holding a
// few recipients (they join the imported ones, which then move in whole) or
// many (the imported ones go in record by record, the keys that allow
// duplicates built again at the commit): afterwards the recipient file is
// sound and opens with its keys, and it holds either what it held before or
// that and every imported recipient, each whole, in every key; nothing is
// left in the temporary directory. With a fixed seed. The same on a
// database, a new one each round.
#include "fixtures/child.h"
#include "fixtures/env.h"
#include "fixtures/sqlite_file.h"
#include "fixtures/store_place.h"
#include "fixtures/transfer_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

using namespace transfer_test;

namespace {

constexpr int kRounds = 12;
constexpr int kImported = 20000;

std::string book() {
  std::string text = header({"R_NAME", "R_COMPANY", "PAYMENT_LINE"});
  for (int i = 0; i < kImported; ++i)
    text += "Imported " + std::to_string(i) + ",Firm " + std::to_string(i % 97) + ",4111 " +
            std::to_string(i) + "\r\n";
  return text;
}

// What the file holds, checked in a fresh station: "" when it is one of the
// two outcomes (`all` tells which), else what is wrong.
std::string outcome(const std::string& dir, const std::string& url, int before, bool& all) {
  Station s(dir, url);
  KeyedFile& f = s.app->db.fed_to;
  f.open();
  if (s.pf.err.failed()) return "open: " + s.pf.err.text;
  const int64_t n = f.records();
  if (n != before && n != before + kImported) return std::to_string(n) + " recipients";
  all = n != before;
  const auto by_number = in_key_order<RecRecord>(f, s.pf.err, keys::REC_R_NUM_KEY);
  if (int64_t(by_number.size()) != n) return "the number key misses records";
  for (int key : {keys::REC_R_NAME_KEY, keys::REC_R_COMP_KEY})
    if (int64_t(in_key_order<RecRecord>(f, s.pf.err, key).size()) != n) return "a key misses records";
  for (size_t i = 0; i < by_number.size(); ++i) {
    const RecRecord& r = by_number[i];
    const std::string want =
        int(i) < before ? "Before " + std::to_string(i) : "Imported " + std::to_string(int(i) - before);
    if (r.REC_NUM != int32_t(i + 1) || trimmed(r.R_NAME) != want) return "recipient " + std::to_string(i + 1);
  }
  return f.take_damaged().empty() ? "" : "a damaged recipient";
}

// `before` recipients added in a change, into the file of `dir` (on
// SQLite) or of database `url`, made afresh.
void fill(const std::string& dir, const std::string& url, int before) {
  Station s(dir, url);
  KeyedFile& f = s.app->db.fed_to;
  f.create();
  f.open();
  FileChange change(s.pf.files);
  for (int i = 0; i < before; ++i) {
    RecRecord r = recipient(i + 1, "Before " + std::to_string(i));
    f.add(&r);
  }
  change.commit();
  ASSERT_FALSE(s.pf.err.failed()) << s.pf.err.text;
}

// Imports into `dir` killed in rounds, the file as it was before each made
// by `place` (which gives the database's URL, "" on SQLite).
void killed_rounds(TempDir& dir, int before, const std::function<std::string()>& place) {
  std::mt19937 seed(20261221);
  OwnTmpdir tmp; // after the directories, which are elsewhere
  const std::string path = dir.write("book.csv", book());
  int kept = 0, none = 0;
  std::chrono::steady_clock::duration storing{};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string url = place();
    Child station([&](Child& c) {
      Station s(dir.str(), url);
      s.app->db.fed_to.open();
      ImportEvents ev;
      // Told when every row is checked, just before the rows are stored.
      ev.progress = [&](const char* pass, int64_t, int64_t bytes, int64_t size) {
        if (std::string(pass) == "Checking" && bytes == size) c.tell('s');
      };
      const ImportResult r = import_recipients(s.pf.files, s.app->db.fed_to, path, ImportOptions{}, ev);
      c.tell(r.ok() ? 'd' : 'f');
      c.await('q', -1);
      return 0;
    });
    ASSERT_TRUE(station.started());
    ASSERT_TRUE(station.expect('s', -1));
    const auto from = std::chrono::steady_clock::now();
    if (round == 0) {
      // The first round is let finish: how long storing takes here.
      ASSERT_TRUE(station.expect('d', -1));
      storing = std::chrono::steady_clock::now() - from;
    } else {
      // Somewhere in storing or committing, or just after it.
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(storing).count() * 11 / 10 + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(seed() % ms));
    }
    ASSERT_TRUE(station.kill_now());
    ASSERT_TRUE(station.signalled());

    if (url.empty()) {
      EXPECT_EQ(sqlite_file::unsound_files(dir.str()), "");
    }
    bool all = false;
    EXPECT_EQ(outcome(dir.str(), url, before, all), "");
    (all ? kept : none) += 1;
    EXPECT_TRUE(tmp.empty()) << "a temporary file left behind";
  }
  std::cout << "imports killed: " << none << " before the commit, " << kept << " after it\n";
}

class ImportCrash : public testing::TestWithParam<int> {};

TEST_P(ImportCrash, KilledWhileStoringKeepsAllOrNothing) {
  const int before = GetParam();
  TempDir dir;
  // The file as it is before each import: made in a directory of its own.
  TempDir fresh;
  fill(fresh.str(), "", before);
  killed_rounds(dir, before, [&] {
    std::filesystem::copy_file(fresh.file("FED_TO.DAT"), dir.file("FED_TO.DAT"),
                               std::filesystem::copy_options::overwrite_existing);
    return std::string();
  });
}

// On a database the import's change goes with its connection: the killed
// station's server process undoes it. (The records go in one way there,
// however many the file holds.)
TEST(ImportCrashOnADatabase, KilledWhileStoringKeepsAllOrNothing) {
  TAGO_NEED_PG();
  const int before = 5;
  TempDir dir;
  killed_rounds(dir, before, [&] {
    const std::string url = database_for(StoreKind::Postgres);
    fill(dir.str(), url, before);
    return url;
  });
}

// A few recipients before, and more than a quarter as many as are imported.
INSTANTIATE_TEST_SUITE_P(Before, ImportCrash, testing::Values(5, 8000));

} // namespace

// The import while other stations work on the same recipient file: their
// holds stay, their new recipients keep their numbers, and the imported
// recipients are numbered after whatever is there when they are stored.
#include "fixtures/child.h"
#include "fixtures/store_place.h"
#include "fixtures/transfer_rig.h"

#include <gtest/gtest.h>

#include <set>

using namespace transfer_test;

namespace {

// Another station: its own connection to the same files.
struct OtherStation : Station {
  explicit OtherStation(const std::string& dir) : Station(dir, {}, kTestMorning) { app->db.fed_to.open(); }
  // Adds a recipient as the recipient list does; its number, 0 on failure.
  int32_t add(const std::string& name) {
    for (;;) {
      const int32_t num = new_recipient_number(app->db.fed_to, pf.err);
      if (!num) return 0;
      RecRecord r = recipient(num, name);
      app->db.fed_to.add(&r);
      if (pf.err.code == err::DuplicateKey) continue;
      return pf.err.failed() ? 0 : num;
    }
  }
};

std::string rows(int n, const std::string& prefix) {
  std::string text = header({"R_NAME"});
  for (int i = 0; i < n; ++i)
    text += prefix + std::to_string(i) + "\r\n";
  return text;
}

TEST(ImportStations, HoldsAndPlaceholdersOfOtherStationsStay) {
  TransferRig h;
  OtherStation b(h.dir.str());
  ASSERT_EQ(b.add("Held"), 1);
  // A recipient being typed on the other station: its placeholder.
  ASSERT_EQ(b.add(""), 2);
  RecRecord held;
  b.app->db.fed_to.hold_get(1, &held);
  ASSERT_FALSE(b.pf.err.failed());

  const ImportResult r = h.import_text(rows(3, "New "));
  ASSERT_TRUE(r.ok()) << r.failure;
  EXPECT_EQ(r.first, 3);
  EXPECT_EQ(r.last, 5);
  // The other station still holds its record and saves it.
  set(held.R_NAME, "Held, changed");
  b.app->db.fed_to.put(&held);
  EXPECT_FALSE(b.pf.err.failed()) << b.pf.err.text;
  const auto recs = h.stored();
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(trimmed(recs[0].R_NAME), "Held, changed");
}

// While the import stores its rows another station sees none of them, in
// any key order; once it has committed, all of them.
TEST(ImportStations, NothingIsSeenBeforeTheCommit) {
  TransferRig h;
  OtherStation b(h.dir.str());
  ASSERT_EQ(b.add("Before"), 1);
  KeyedFile& f = b.app->db.fed_to;
  int looks = 0;
  ImportEvents ev;
  ev.progress = [&](const char* pass, int64_t rows, int64_t, int64_t) {
    if (std::string(pass) != "Storing" || rows >= 5000) return;
    ++looks;
    EXPECT_EQ(f.records(), 1);
    for (int key : {keys::REC_R_NAME_KEY, keys::REC_R_COMP_KEY, keys::REC_R_NUM_KEY}) {
      const auto seen = in_key_order<RecRecord>(f, b.pf.err, key);
      ASSERT_EQ(seen.size(), 1u) << key;
      EXPECT_EQ(trimmed(seen[0].R_NAME), "Before");
    }
  };
  const ImportResult r = import_recipients(h.pf.files, h.app->db.fed_to,
                                           h.write("in.csv", rows(5000, "New ")), ImportOptions{}, ev);
  ASSERT_TRUE(r.ok()) << r.failure;
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(f.records(), 5001);
  for (int key : {keys::REC_R_NAME_KEY, keys::REC_R_COMP_KEY, keys::REC_R_NUM_KEY})
    EXPECT_EQ(in_key_order<RecRecord>(f, b.pf.err, key).size(), 5001u) << key;
}

TEST(ImportStations, NumbersNeverClashWithAStationAddingMeanwhile) {
  TransferRig h;
  const std::string dir = h.dir.str();
  // It adds until told to stop, and says when it has added 21.
  Child other([&](Child& c) {
    int failures = 0;
    {
      OtherStation b(dir);
      for (int i = 0; !c.await('s', 0) && i < 100000; ++i) {
        if (!b.add("Other " + std::to_string(i))) ++failures;
        if (i == 20) c.tell('g');
      }
    }
    return failures ? 1 : 0;
  });
  ASSERT_TRUE(other.started());
  ASSERT_TRUE(other.expect('g', -1));
  const ImportResult r = h.import_text(rows(5000, "Imported "));
  other.send('s');
  EXPECT_EQ(other.wait(), 0) << "the other station failed to add";
  ASSERT_TRUE(r.ok()) << r.failure;
  EXPECT_EQ(r.stored, 5000);
  EXPECT_EQ(r.last - r.first, 4999) << "the imported recipients take one run of numbers";
  EXPECT_GT(r.first, 21) << "numbered after what the other station had added";

  std::set<int32_t> numbers;
  int imported = 0;
  for (const RecRecord& rec : h.stored()) {
    const int32_t num = rec.REC_NUM;
    EXPECT_TRUE(numbers.insert(num).second) << num;
    const bool mine = trimmed(rec.R_NAME).starts_with("Imported ");
    imported += mine;
    if (mine) {
      EXPECT_GE(num, r.first);
      EXPECT_LE(num, r.last);
    }
  }
  EXPECT_EQ(imported, 5000);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), int32_t(numbers.size())) << "no number skipped";
}

// On a database other stations add while the import stores: one that takes
// the number the import was about to give makes the import number on after
// it, no number given twice, the other's recipient kept.
TEST(ImportStationsOnADatabase, ANumberTakenMeanwhileIsPassedOver) {
  TAGO_NEED_PG();
  // More than one run of the import's on a database.
  constexpr int kRows = 20000;
  const std::string url = database_for(StoreKind::Postgres);
  TempDir dir, dir2;
  Station a(dir.str(), url), b(dir2.str(), url);
  a.app->db.fed_to.create();
  a.app->db.fed_to.open();
  b.app->db.fed_to.open();
  ASSERT_FALSE(b.pf.err.failed()) << b.pf.err.text << " " << b.pf.err.detail;
  int32_t taken = 0;
  ImportEvents ev;
  ev.progress = [&](const char* pass, int64_t rows, int64_t, int64_t) {
    if (std::string(pass) != "Storing" || rows == 0 || taken) return;
    // The import's recipients are not committed: the other station cannot
    // see that this number comes next. Its record number is one of its own.
    taken = int32_t(rows) + 1;
    RecRecord r = recipient(taken, "Other");
    b.app->db.fed_to.add(&r, 100000);
    EXPECT_FALSE(b.pf.err.failed()) << b.pf.err.text << " " << b.pf.err.detail;
  };
  TempDir in;
  const ImportResult r = import_recipients(a.pf.files, a.app->db.fed_to,
                                           in.write("in.csv", rows(kRows, "New ")), ImportOptions{}, ev);
  ASSERT_TRUE(r.ok()) << r.failure;
  ASSERT_GT(taken, 1);
  EXPECT_EQ(r.stored, kRows);
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.last, kRows + 1);
  std::set<int32_t> numbers;
  for (const RecRecord& rec : in_key_order<RecRecord>(a.app->db.fed_to, a.pf.err, keys::REC_R_NUM_KEY)) {
    const int32_t num = rec.REC_NUM;
    EXPECT_TRUE(numbers.insert(num).second) << num;
    EXPECT_EQ(trimmed(rec.R_NAME) == "Other", num == taken) << num;
  }
  EXPECT_EQ(numbers.size(), size_t(kRows) + 1);
  EXPECT_EQ(*numbers.rbegin(), kRows + 1);
}

} // namespace

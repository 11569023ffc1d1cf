// Many records added in one change (an import): a run added in one go is
// what adds one by one give, and stops where they would; the keys that allow
// duplicates, built at the commit after expect_adds(), are the keys kept up
// entry by entry; and what the change does is all kept or all undone.
#include "platform/store/keyed_file.h"

#include "fixtures/sqlite_file.h"
#include "fixtures/store_place.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

#pragma pack(push, 1)
struct Rec {
  int32_t num;
  char name[10];
  char comp[6];
  char card[16];
};
#pragma pack(pop)

// Names: duplicates, blanks included. Companies: duplicates, blanks left out.
// Numbers: unique, zero left out. The images enciphered.
FileDecl decl(const char* name) {
  return {.name = name,
          .reclen = sizeof(Rec),
          .keys = {{.name = "T:NAME",
                    .type = FieldType::String,
                    .offset = offsetof(Rec, name),
                    .width = 10,
                    .unique = false,
                    .omit_blank = false},
                   {.name = "T:COMP",
                    .type = FieldType::String,
                    .offset = offsetof(Rec, comp),
                    .width = 6,
                    .unique = false,
                    .omit_blank = true},
                   {.name = "T:NUM",
                    .type = FieldType::Long,
                    .offset = offsetof(Rec, num),
                    .width = 4,
                    .unique = true,
                    .omit_blank = true}},
          .enciphered = true};
}
const FileDecl Bulk = decl("BULK.DAT"), Kept = decl("KEPT.DAT");
constexpr int NAME = 0, COMP = 1, NUM = 2;

void put_text(char* f, std::size_t n, const std::string& s) {
  std::memset(f, ' ', n);
  std::memcpy(f, s.data(), std::min(n, s.size()));
}

// Record i of a run: names and companies repeat, in no order; every fifth
// company blank.
Rec rec(int32_t num, int i) {
  Rec r;
  r.num = num;
  put_text(r.name, sizeof r.name, "n" + std::to_string(i * 7919 % 101));
  put_text(r.comp, sizeof r.comp, i % 5 ? "c" + std::to_string(i * 31 % 17) : "");
  put_text(r.card, sizeof r.card, std::to_string(4111111111111111 + i));
  return r;
}
std::vector<Rec> run_of(int n, int32_t first_num) {
  std::vector<Rec> v;
  for (int i = 0; i < n; ++i)
    v.push_back(rec(first_num + i, i));
  return v;
}

// Every entry of a key in order, forward and back: (record number, image).
struct Entry {
  int32_t recno;
  std::string image;
  bool operator==(const Entry&) const = default;
};
std::vector<Entry> key_order(KeyedFile& f, ErrorState& err, int key, bool forward) {
  std::vector<Entry> out;
  Rec r;
  if (forward) {
    f.set(key);
  } else {
    KeyedFile::clear(f.decl(), &r, KeyedFile::Fill::High);
    f.set(key, &r, INT32_MAX);
  }
  for (;;) {
    if (forward)
      f.next(&r);
    else
      f.previous(&r);
    if (err.code == err::RecordNotAvailable) break;
    EXPECT_EQ(err.code, 0) << err.text;
    if (err.code) break;
    out.push_back({f.recno(), std::string(reinterpret_cast<const char*>(&r), sizeof r)});
  }
  return out;
}

class LongChange : public testing::TestWithParam<StoreKind> {
protected:
  TempDir dir;
  ErrorState err;
  const std::string url = database_for(GetParam());
  FileService svc{err, dir.str(), url};

  void SetUp() override {
    TAGO_NEED_STORE(GetParam());
    svc.set_owner_password("correct horse");
  }
  bool pg() const { return GetParam() == StoreKind::Postgres; }
  void make(const FileDecl& d) {
    KeyedFile f(svc, d);
    f.create();
    ASSERT_EQ(err.code, 0) << err.text << " " << err.detail;
  }
  // The record under each number from 1 to n, as it reads back.
  std::vector<Rec> by_number(KeyedFile& f, int32_t n) {
    std::vector<Rec> out;
    for (int32_t i = 1; i <= n; ++i) {
      Rec r;
      f.get(i, &r);
      EXPECT_EQ(err.code, 0) << i << ": " << err.text;
      out.push_back(r);
    }
    return out;
  }
};

bool same(const std::vector<Rec>& a, const std::vector<Rec>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Rec)) == 0;
}

// A run goes in as adds one by one would: the next numbers in order, each
// image sealed for its own number; inside a change and outside one, longer
// and shorter than what one statement takes.
TEST_P(LongChange, RunAddsAsAddsOneByOne) {
  for (const int n : {1, 5, 64, 200}) {
    for (const bool in_change : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (in_change ? " in a change" : " outside a change"));
      make(Bulk);
      KeyedFile f(svc, Bulk);
      f.open();
      const Rec first = rec(1, 1000);
      f.add(&first);
      const std::vector<Rec> recs = run_of(n, 2);
      if (in_change) svc.begin();
      int added = -1;
      f.add_run(recs.data(), n, added);
      EXPECT_EQ(err.code, 0) << err.text << " " << err.detail;
      EXPECT_EQ(added, n);
      EXPECT_EQ(f.recno(), n + 1);
      if (in_change) svc.commit();
      EXPECT_EQ(err.code, 0) << err.text;
      EXPECT_EQ(f.records(), n + 1);
      std::vector<Rec> want{first};
      want.insert(want.end(), recs.begin(), recs.end());
      EXPECT_TRUE(same(by_number(f, n + 1), want));
      // Numbering goes on after the run.
      const Rec next = rec(n + 2, 5000);
      f.add(&next);
      EXPECT_EQ(f.recno(), n + 2);
      f.close();
    }
  }
}

// A record that clashes on a unique key stops the run there, with add()'s
// error: those before it are in, it and those after it are not; wherever it
// lies in the run.
TEST_P(LongChange, RunStopsAtAClash) {
  for (const int at : {0, 3, 63, 64, 150}) {
    for (const bool in_change : {false, true}) {
      SCOPED_TRACE("clash at " + std::to_string(at) + (in_change ? " in a change" : ""));
      make(Bulk);
      KeyedFile f(svc, Bulk);
      f.open();
      const Rec taken = rec(9999, 1);
      f.add(&taken);
      std::vector<Rec> recs = run_of(200, 1);
      recs[size_t(at)].num = 9999;
      if (in_change) svc.begin();
      int added = -1;
      f.add_run(recs.data(), 200, added);
      EXPECT_EQ(err.code, err::DuplicateKey);
      EXPECT_EQ(added, at);
      if (at > 0) {
        EXPECT_EQ(f.recno(), at + 1);
      }
      if (in_change) {
        svc.commit();
        EXPECT_EQ(err.code, 0) << err.text;
      }
      EXPECT_EQ(f.records(), at + 1);
      std::vector<Rec> want{taken};
      want.insert(want.end(), recs.begin(), recs.begin() + at);
      EXPECT_TRUE(same(by_number(f, at + 1), want));
      f.close();
    }
  }
}

// The same records into two files, one in a change that expects them (its
// keys that allow duplicates built at the commit), one added one by one
// with every key kept up: the key orders are the same entry for entry,
// forward and back, inside the change and after it; the file is sound and
// opens with its keys as declared.
TEST_P(LongChange, KeysBuiltAtTheCommitAreTheKeysKeptUp) {
  make(Bulk);
  make(Kept);
  KeyedFile bulk(svc, Bulk), kept(svc, Kept);
  bulk.open();
  kept.open();
  // What the file held before: fewer than the change adds.
  for (KeyedFile* f : {&bulk, &kept})
    for (const Rec& r : run_of(30, 1))
      f->add(&r);
  const std::vector<Rec> recs = run_of(500, 31);
  svc.begin();
  bulk.expect_adds(500);
  EXPECT_EQ(err.code, 0) << err.text;
  int added = 0;
  bulk.add_run(recs.data(), 300, added);
  EXPECT_EQ(added, 300);
  for (const Rec& r : recs)
    kept.add(&r);
  // The change reads its own records in every key order.
  for (int key : {NAME, COMP, NUM}) {
    const auto part = key_order(bulk, err, key, true);
    EXPECT_EQ(part.size(), key == COMP ? 264u : 330u) << key;
  }
  bulk.add_run(recs.data() + 300, 200, added);
  EXPECT_EQ(added, 200);
  svc.commit();
  ASSERT_EQ(err.code, 0) << err.text << " " << err.detail;
  for (int key : {NAME, COMP, NUM})
    for (bool forward : {true, false})
      EXPECT_EQ(key_order(bulk, err, key, forward), key_order(kept, err, key, forward))
          << "key " << key << (forward ? " forward" : " back");
  bulk.close();
  kept.close();
  if (!pg()) {
    EXPECT_EQ(sqlite_file::integrity(dir.file("BULK.DAT")), "ok");
    const std::string indexes =
        "SELECT name || ': ' || sql FROM sqlite_schema WHERE type = 'index' ORDER BY name";
    EXPECT_EQ(sqlite_file::column(dir.file("BULK.DAT"), indexes),
              sqlite_file::column(dir.file("KEPT.DAT"), indexes));
  }
  bulk.open();
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(bulk.records(), 530);
}

// A change that expected many records and is undone leaves the file as it
// was, keys and all; so does a part of a change undone, the rest kept.
TEST_P(LongChange, ExpectingChangeUndoneLeavesTheKeys) {
  make(Bulk);
  KeyedFile f(svc, Bulk);
  f.open();
  for (const Rec& r : run_of(10, 1))
    f.add(&r);
  const std::vector<Rec> recs = run_of(100, 11);
  int added = 0;
  svc.begin();
  f.expect_adds(100);
  f.add_run(recs.data(), 100, added);
  svc.rollback();
  EXPECT_EQ(f.records(), 10);
  EXPECT_EQ(key_order(f, err, NAME, true).size(), 10u);

  svc.begin();
  svc.begin();
  f.expect_adds(100);
  f.add_run(recs.data(), 100, added);
  svc.rollback();
  f.add(&recs[0]);
  EXPECT_EQ(f.recno(), 11);
  svc.commit();
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(f.records(), 11);
  EXPECT_EQ(key_order(f, err, NAME, true).size(), 11u);
  f.close();
  if (!pg()) {
    EXPECT_EQ(sqlite_file::integrity(dir.file("BULK.DAT")), "ok");
  }
  f.open();
  EXPECT_EQ(err.code, 0) << err.text;
}

// Another station sees nothing of the change until it commits: neither the
// records nor a key left out meanwhile.
TEST_P(LongChange, AnotherStationSeesNothingUntilTheCommit) {
  make(Bulk);
  KeyedFile f(svc, Bulk);
  f.open();
  for (const Rec& r : run_of(3, 1))
    f.add(&r);
  ErrorState e2;
  FileService other(e2, dir.str(), url);
  other.set_owner_password("correct horse");
  KeyedFile g(other, Bulk);
  g.open();
  ASSERT_EQ(e2.code, 0) << e2.text;
  const auto before = key_order(g, e2, NAME, true);
  const std::vector<Rec> recs = run_of(100, 4);
  svc.begin();
  f.expect_adds(100);
  int added = 0;
  f.add_run(recs.data(), 100, added);
  EXPECT_EQ(g.records(), 3);
  EXPECT_EQ(key_order(g, e2, NAME, true), before);
  EXPECT_EQ(key_order(g, e2, COMP, false).size(), 2u); // one company blank
  svc.commit();
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(g.records(), 103);
  EXPECT_EQ(key_order(g, e2, NAME, true), key_order(f, err, NAME, true));
}

TAGO_BOTH_STORES(LongChange);

// Records staged outside the change and moved in by it: the file's own
// records stay as they were (numbers, images, a hold on one of them), the
// staged ones follow them under the next numbers, and the keys are the keys
// kept up entry by entry, whether the file held none, a few, fewer than
// were staged or more.
TEST(StagedRecords, MovedInBesideTheFilesOwn) {
  for (const int before : {0, 40, 200, 700}) {
    SCOPED_TRACE(std::to_string(before) + " records before");
    TempDir dir;
    ErrorState err, e2;
    FileService svc{err, dir.str()}, other{e2, dir.str()};
    svc.set_owner_password("correct horse");
    other.set_owner_password("correct horse");
    KeyedFile f(svc, Bulk), kept(svc, Kept), g(other, Bulk);
    for (KeyedFile* k : {&f, &kept}) {
      k->create();
      k->open();
      for (const Rec& r : run_of(before, 1))
        k->add(&r);
    }
    g.open();
    Rec held;
    if (before) {
      g.hold_get(before / 2, &held);
      ASSERT_EQ(e2.code, 0) << e2.text;
    }
    ASSERT_TRUE(f.can_stage());
    const std::vector<Rec> recs = run_of(500, before + 1);
    f.stage(recs.data(), 300);
    f.stage(recs.data() + 300, 200);
    f.staged();
    ASSERT_EQ(err.code, 0) << err.text;
    EXPECT_EQ(g.records(), before) << "nothing seen while staged";
    svc.begin();
    int64_t added = 0;
    f.add_staged(added);
    EXPECT_EQ(err.code, 0) << err.text;
    EXPECT_EQ(added, 500);
    EXPECT_EQ(f.recno(), before + 500);
    EXPECT_EQ(g.records(), before) << "nothing seen before the commit";
    for (const Rec& r : recs)
      kept.add(&r);
    svc.commit();
    ASSERT_EQ(err.code, 0) << err.text;
    for (int key : {NAME, COMP, NUM})
      for (bool forward : {true, false})
        EXPECT_EQ(key_order(f, err, key, forward), key_order(kept, err, key, forward))
            << "key " << key << (forward ? " forward" : " back");
    if (before) {
      // The other station's hold held on, and it saves.
      std::memcpy(held.card, "changed         ", 16);
      g.put(&held);
      EXPECT_EQ(e2.code, 0) << e2.text;
    }
    const Rec next = rec(9999, 1);
    f.add(&next);
    EXPECT_EQ(f.recno(), before + 501);
    EXPECT_EQ(g.records(), before + 501);
    f.close();
    kept.close();
    g.close();
    EXPECT_EQ(sqlite_file::integrity(dir.file("BULK.DAT")), "ok");
    const std::string indexes =
        "SELECT name || ': ' || sql FROM sqlite_schema WHERE type = 'index' ORDER BY name";
    EXPECT_EQ(sqlite_file::column(dir.file("BULK.DAT"), indexes),
              sqlite_file::column(dir.file("KEPT.DAT"), indexes));
    f.open();
    EXPECT_EQ(err.code, 0) << err.text;
  }
}

// Another station added after the records were staged: they are not moved
// in (the numbers they were sealed for are taken), the file is unchanged,
// and they read back as they were given, in order. A run that clashes is
// not staged; staged records that are never added leave nothing behind.
TEST(StagedRecords, NotMovedInWhenTheNumbersAreTaken) {
  TempDir dir;
  ErrorState err, e2;
  FileService svc{err, dir.str()}, other{e2, dir.str()};
  svc.set_owner_password("correct horse");
  other.set_owner_password("correct horse");
  KeyedFile f(svc, Bulk), g(other, Bulk);
  f.create();
  f.open();
  g.open();
  std::vector<Rec> recs = run_of(150, 1);
  // A run that clashes on a unique key is refused whole.
  std::vector<Rec> clash = run_of(70, 1);
  clash[65].num = 3;
  f.stage(clash.data(), 70);
  EXPECT_EQ(err.code, err::DuplicateKey);
  f.stage(recs.data(), 150);
  f.staged();
  ASSERT_EQ(err.code, 0) << err.text;
  const Rec theirs = rec(7000, 3);
  g.add(&theirs);
  svc.begin();
  int64_t added = -1;
  f.add_staged(added);
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(added, 0);
  EXPECT_EQ(f.records(), 1);
  std::vector<Rec> back(recs.size() + 10);
  int got = 0;
  for (int n; (n = f.read_staged(back.data() + got, 64)) > 0;)
    got += n;
  EXPECT_EQ(err.code, 0) << err.text;
  ASSERT_EQ(got, 150);
  back.resize(150);
  EXPECT_TRUE(same(back, recs));
  svc.rollback();
  f.drop_staged();
  f.stage(recs.data(), 10);
  f.close(); // staged records go with the file
  f.open();
  EXPECT_EQ(f.records(), 1);
  f.close();
  g.close();
  EXPECT_EQ(sqlite_file::integrity(dir.file("BULK.DAT")), "ok");
}

// Records are staged only outside a change; a database stages none.
TEST_P(LongChange, StagedOnlyOutsideAChangeAndOnlyOnSqlite) {
  make(Bulk);
  KeyedFile f(svc, Bulk);
  f.open();
  const std::vector<Rec> recs = run_of(3, 1);
  EXPECT_EQ(f.can_stage(), !pg());
  svc.begin();
  f.stage(recs.data(), 3);
  EXPECT_EQ(err.code, err::FileAlreadyLocked);
  svc.rollback();
  f.stage(recs.data(), 3);
  EXPECT_EQ(err.code, pg() ? err::EntryNotAvailable : 0);
  EXPECT_EQ(f.records(), 0);
}

// A disk that fills at the commit of a change whose keys are built then: it
// fails, nothing of the change is kept, and the file keeps its keys.
TEST(LongChangeSqlite, DiskFullAtTheCommit) {
  TempDir dir;
  ErrorState err;
  FileService svc{err, dir.str()};
  svc.set_owner_password("correct horse");
  KeyedFile f(svc, Bulk);
  f.create();
  f.open();
  for (const Rec& r : run_of(10, 1))
    f.add(&r);
  const std::vector<Rec> recs = run_of(2000, 11);
  svc.begin();
  f.expect_adds(2000);
  int added = 0;
  f.add_run(recs.data(), 2000, added);
  ASSERT_EQ(added, 2000);
  svc.set_write_fault({WriteFault::DiskFull, 0});
  svc.commit();
  EXPECT_EQ(err.code, err::DiskFull) << err.text;
  svc.set_write_fault({});
  EXPECT_EQ(f.records(), 10);
  EXPECT_EQ(key_order(f, err, NAME, true).size(), 10u);
  f.close();
  EXPECT_EQ(sqlite_file::integrity(dir.file("BULK.DAT")), "ok");
  EXPECT_EQ(
      sqlite_file::value(dir.file("BULK.DAT"), "SELECT count(*) FROM sqlite_schema WHERE type = 'index'"),
      "3");
  f.open();
  EXPECT_EQ(err.code, 0) << err.text;
}

} // namespace

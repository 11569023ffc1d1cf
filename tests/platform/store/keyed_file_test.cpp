// The keyed-file layer: one set of cases run on both stores (SQLite files
// in a directory, tables of a PostgreSQL database), and the cases of what
// only one of them has (files on disk, a failing disk; the server).
#include "data/files.h"
#include "platform/secrets/owner_setting.h"
#include "platform/store/keyed_file.h"

#include "fixtures/child.h"
#include "fixtures/env.h"
#include "fixtures/sqlite_file.h"
#include "fixtures/stations.h"
#include "fixtures/store_place.h"
#include "fixtures/temp_dir.h"
#include "fixtures/unprivileged.h"
#include "platform/base/unique_fd.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <functional>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

#pragma pack(push, 1)
struct Rec {
  int32_t num;
  char name[10];
  char comp[6];
  char other[20];
};
#pragma pack(pop)

constexpr int NAME = 0, COMP = 1, NUM = 2;

// Names: duplicates, blanks included. Companies: duplicates, blanks left out.
// Numbers: unique, zero left out.
const FileDecl Decl{"T.DAT",
                    sizeof(Rec),
                    {{"T:NAME", FieldType::String, offsetof(Rec, name), 10, false, false},
                     {"T:COMP", FieldType::String, offsetof(Rec, comp), 6, false, true},
                     {"T:NUM", FieldType::Long, offsetof(Rec, num), 4, true, true}}};

const FileDecl Other{"U.DAT", sizeof(Rec), {{"U:NUM", FieldType::Long, offsetof(Rec, num), 4, true, true}}};

const FileDecl Secret{
    "S.DAT", sizeof(Rec), {{"S:NAME", FieldType::String, offsetof(Rec, name), 10, false, false}}, true};

void put_text(char* f, std::size_t n, const char* s) {
  std::memset(f, ' ', n);
  std::memcpy(f, s, std::min(n, std::strlen(s)));
}

Rec rec(int32_t num, const char* name, const char* comp, const char* other = "") {
  Rec r;
  r.num = num;
  put_text(r.name, sizeof r.name, name);
  put_text(r.comp, sizeof r.comp, comp);
  put_text(r.other, sizeof r.other, other);
  return r;
}

std::string name_of(const Rec& r) {
  std::string s(r.name, sizeof r.name);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Where a station finds the files: a working directory, and a database.
struct Place {
  std::string dir, url;
};

// One set of cases for both stores; a case names what differs between them
// (where a file's bytes lie, the SQL of damage done from outside).
class KeyedFileTest : public testing::TestWithParam<StoreKind> {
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
  Place place() const { return {dir.str(), url}; }

  void make(const FileDecl& d) {
    KeyedFile f(svc, d);
    f.create();
    ASSERT_EQ(err.code, 0) << err.text << " " << err.detail;
  }
  // Made with these records in it.
  void make(const FileDecl& d, std::initializer_list<Rec> recs) {
    make(d);
    KeyedFile f(svc, d);
    f.open();
    for (const Rec& r : recs)
      f.add(&r);
    ASSERT_EQ(err.code, 0) << err.text << " " << err.detail;
  }
  std::string file(const char* name) const { return dir.file(name); }
  // The table of a file on the server.
  static std::string table(const char* name) { return std::string("tagomatic.\"") + name + "\""; }
  // Damage from outside: `lite` on the SQLite file, `server` on the database.
  void damage_file(const char* name, const std::string& lite, const std::string& server) {
    if (pg())
      EXPECT_EQ(pg_test::exec(url, server), "");
    else
      EXPECT_EQ(sqlite_file::exec(file(name), lite), "");
  }
  bool exists(const char* name) {
    return pg() ? pg_test::value(url, "SELECT to_regclass('" + table(name) + "') IS NOT NULL") == "t"
                : fs::exists(file(name));
  }
  // Every byte the store keeps of a file (its records, keys and images).
  std::string stored_bytes(const char* name) {
    if (!pg()) return read_file(file(name));
    return pg_test::value(url,
                          "SELECT string_agg(encode(image, 'escape') || COALESCE(encode(k0, 'escape'), ''), "
                          "'') FROM " +
                              table(name));
  }
};

// The cases that only the SQLite files have.
class KeyedFileSqliteTest : public testing::Test {
protected:
  TempDir dir;
  ErrorState err;
  FileService svc{err, dir.str()};

  void SetUp() override { svc.set_owner_password("correct horse"); }

  void make(const FileDecl& d) {
    KeyedFile f(svc, d);
    f.create();
    ASSERT_EQ(err.code, 0) << err.text;
  }
  std::string file(const char* name) const { return dir.file(name); }
};

// Reads a key order in either direction, checking the error codes at the ends.
std::vector<int32_t> read_all(KeyedFile& f, ErrorState& err, int key, bool fwd) {
  std::vector<int32_t> out;
  Rec r;
  if (fwd) {
    f.set(key);
  } else {
    KeyedFile::clear(f.decl(), &r, KeyedFile::Fill::High);
    f.set(key, &r, INT32_MAX);
  }
  for (int guard = 0; guard < 1000; ++guard) {
    if (fwd)
      f.next(&r);
    else
      f.previous(&r);
    if (err.code == err::RecordNotAvailable) break;
    EXPECT_EQ(err.code, 0) << err.text;
    if (err.code) break;
    out.push_back(f.recno());
  }
  return out;
}

std::vector<int32_t> reversed(std::vector<int32_t> v) { return {v.rbegin(), v.rend()}; }

TEST_P(KeyedFileTest, KeyOrdersWithDuplicatesAndBlankEntries) {
  make(Decl);
  KeyedFile f(svc, Decl);
  f.open();
  ASSERT_EQ(err.code, 0) << err.text;
  const Rec rs[] = {rec(1, "smith", "acme"), rec(2, "Adams", ""), rec(3, "SMITH", "Acme"), rec(4, "", "zeta"),
                    rec(0, "baker", "")};
  for (const Rec& r : rs) {
    f.add(&r);
    ASSERT_EQ(err.code, 0) << err.text;
  }
  EXPECT_EQ(f.records(), 5);
  struct Case {
    int key;
    std::vector<int32_t> order;
  } cases[] = {
      {NAME, {4, 2, 5, 1, 3}}, // blank name included, first; "smith" = "SMITH", by record number
      {COMP, {1, 3, 4}},       // blank companies left out
      {NUM, {1, 2, 3, 4}},     // number 0 left out
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(f, err, c.key, true), c.order) << "key " << c.key;
    EXPECT_EQ(read_all(f, err, c.key, false), reversed(c.order)) << "key " << c.key;
  }
  // A record left out of a key is still there by number.
  Rec r;
  f.get(5, &r);
  EXPECT_EQ(err.code, 0);
  EXPECT_EQ(name_of(r), "baker");
}

TEST_P(KeyedFileTest, PositionsAtValueAndRecordNumberIgnoringCase) {
  make(Decl);
  KeyedFile f(svc, Decl);
  f.open();
  for (const Rec& r :
       {rec(1, "smith", "a"), rec(2, "jones", "b"), rec(3, "SMITH", "c"), rec(4, "Smyth", "d")})
    f.add(&r);
  Rec key = rec(0, "sMiTh", "");
  Rec r;
  struct Case {
    int32_t recno;
    int32_t next; // 0: none
  } cases[] = {{0, 1}, {1, 1}, {2, 3}, {3, 3}, {4, 4}};
  for (const Case& c : cases) {
    f.set(NAME, &key, c.recno);
    f.next(&r);
    EXPECT_EQ(f.recno(), c.next) << "from recno " << c.recno;
  }
  // The gap model: next reads past an entry, previous reads it again.
  f.set(NAME, &key, 2);
  f.next(&r);
  EXPECT_EQ(f.recno(), 3);
  f.previous(&r);
  EXPECT_EQ(f.recno(), 3);
  f.previous(&r);
  EXPECT_EQ(f.recno(), 1);
  f.previous(&r);
  EXPECT_EQ(f.recno(), 2); // jones
  f.previous(&r);
  EXPECT_EQ(err.code, err::RecordNotAvailable);
  EXPECT_EQ(err.text, "RECORD NOT AVAILABLE");
}

TEST_P(KeyedFileTest, EndsSkipAndEof) {
  make(Decl);
  KeyedFile f(svc, Decl);
  f.open();
  Rec r;
  f.set(NAME);
  EXPECT_TRUE(f.eof());
  f.next(&r);
  EXPECT_EQ(err.code, err::RecordNotAvailable);
  f.previous(&r);
  EXPECT_EQ(err.code, err::RecordNotAvailable);

  for (int i = 1; i <= 5; ++i) {
    std::string n(1, static_cast<char>('a' + i - 1));
    Rec x = rec(i, n.c_str(), "c");
    f.add(&x);
  }
  f.set(NAME);
  EXPECT_FALSE(f.eof());
  f.previous(&r);
  EXPECT_EQ(err.code, err::RecordNotAvailable);
  f.skip(2);
  EXPECT_EQ(err.code, 0);
  f.next(&r);
  EXPECT_EQ(f.recno(), 3);
  f.skip(-2);
  f.next(&r);
  EXPECT_EQ(f.recno(), 2);
  f.skip(100); // stops at the end
  EXPECT_EQ(err.code, 0);
  EXPECT_TRUE(f.eof());
  f.next(&r);
  EXPECT_EQ(err.code, err::RecordNotAvailable);
  f.previous(&r);
  EXPECT_EQ(f.recno(), 5);
  f.skip(-100); // and at the start
  f.previous(&r);
  EXPECT_EQ(err.code, err::RecordNotAvailable);
  f.next(&r);
  EXPECT_EQ(f.recno(), 1);
  f.skip(3);
  EXPECT_TRUE(f.eof() == false);
  f.skip(1);
  EXPECT_TRUE(f.eof());
}

TEST_P(KeyedFileTest, UniqueKeysRefuseAddAndPut) {
  make(Decl);
  KeyedFile f(svc, Decl);
  f.open();
  Rec a = rec(1, "a", "x"), b = rec(2, "b", "y");
  f.add(&a);
  f.add(&b);
  Rec clash = rec(1, "c", "z");
  EXPECT_TRUE(f.dup(&clash));
  f.add(&clash);
  EXPECT_EQ(err.code, err::DuplicateKey);
  EXPECT_EQ(err.text, "CREATES DUPLICATE KEY");
  EXPECT_EQ(f.records(), 2);

  Rec r;
  f.get(2, &r);
  EXPECT_FALSE(f.dup(&r)); // its own entry does not count
  r.num = 1;
  std::memcpy(r.other, "changed", 7);
  EXPECT_TRUE(f.dup(&r));
  f.put(&r);
  EXPECT_EQ(err.code, err::DuplicateKey);
  f.get(2, &r);
  EXPECT_EQ(r.num, 2);
  EXPECT_EQ(std::string(r.other, 7), "       "); // nothing written

  // Zero is left out of the number key: any number of records may have it.
  Rec z1 = rec(0, "z", ""), z2 = rec(0, "zz", "");
  EXPECT_FALSE(f.dup(&z1));
  f.add(&z1);
  f.add(&z2);
  EXPECT_EQ(err.code, 0);
}

TEST_P(KeyedFileTest, GetPutDelAndRecordNumbersNeverReused) {
  make(Decl);
  KeyedFile f(svc, Decl);
  f.open();
  Rec r = rec(1, "a", "x");
  f.add(&r);
  EXPECT_EQ(f.recno(), 1);
  r = rec(2, "b", "y");
  f.add(&r);
  r = rec(3, "c", "z");
  f.add(&r);
  EXPECT_EQ(f.recno(), 3);

  f.get(99, &r);
  EXPECT_EQ(err.code, err::RecordNotFound);
  EXPECT_EQ(err.text, "RECORD NOT FOUND");
  f.put(&r);
  EXPECT_EQ(err.code, err::EntryNotFound); // none current after a failed read

  f.get(2, &r);
  std::memcpy(r.name, "renamed   ", 10);
  f.put(&r);
  EXPECT_EQ(err.code, 0);
  EXPECT_EQ(read_all(f, err, NAME, true), (std::vector<int32_t>{1, 3, 2}));

  f.get(3, &r);
  f.del();
  EXPECT_EQ(err.code, 0);
  f.get(3, &r);
  EXPECT_EQ(err.code, err::RecordNotFound);
  r = rec(4, "d", "w");
  f.add(&r);
  EXPECT_EQ(f.recno(), 4); // 3 is gone for good
  f.close();
  f.open();
  f.get(4, &r);
  f.del();
  r = rec(5, "e", "v");
  f.add(&r);
  EXPECT_EQ(f.recno(), 5); // also across closing
}

TEST_P(KeyedFileTest, CreateOpenCloseAndClosedFile) {
  KeyedFile f(svc, Decl);
  f.open();
  EXPECT_EQ(err.code, err::FileNotFound);
  EXPECT_EQ(err.text, "FILE NOT FOUND");
  EXPECT_FALSE(f.is_open());
  Rec r = rec(1, "a", "b");
  f.add(&r);
  EXPECT_EQ(err.code, err::FileNotOpen);
  f.create();
  EXPECT_EQ(err.code, 0);
  EXPECT_FALSE(f.is_open()); // create leaves it closed
  EXPECT_TRUE(exists("T.DAT"));
  f.open();
  EXPECT_EQ(err.code, 0);
  EXPECT_TRUE(f.is_open());
  f.add(&r);
  f.close();
  EXPECT_FALSE(f.is_open());
  f.get(1, &r);
  EXPECT_EQ(err.code, err::FileNotOpen);
  f.open();
  EXPECT_EQ(f.records(), 1);
  f.create(); // replaces it, empty
  f.open();
  EXPECT_EQ(f.records(), 0);
}

TEST_F(KeyedFileSqliteTest, NotADataFileOfThisLayout) {
  write_file(file("T.DAT"), "just some text, not a database at all\n");
  KeyedFile f(svc, Decl);
  f.open();
  EXPECT_EQ(err.code, err::InvalidDataFile);
  EXPECT_EQ(err.text, "INVALID DATA FILE");
}

TEST_P(KeyedFileTest, AFileOfAnotherLayoutIsRefused) {
  make(Other);
  FileDecl longer = Other;
  longer.reclen += 2;
  KeyedFile g(svc, longer);
  g.open();
  EXPECT_EQ(err.code, err::InvalidDataFile);
  EXPECT_EQ(err.text, "INVALID DATA FILE");
  EXPECT_FALSE(g.is_open());
  FileDecl sealed = Other; // the same file declared enciphered
  sealed.enciphered = true;
  KeyedFile h(svc, sealed);
  h.open();
  EXPECT_EQ(err.code, err::InvalidDataFile);
}

TEST_P(KeyedFileTest, MissingIndexMustBeRebuilt) {
  make(Decl);
  KeyedFile f(svc, Decl);
  f.open();
  for (const Rec& r : {rec(3, "c", "z"), rec(1, "a", "y"), rec(2, "b", "x")})
    f.add(&r);
  f.close();
  // Names: a key index each; on the server also one holding a unique key unique.
  std::vector<std::string> names;
  if (pg()) {
    for (const char* n : {"T.DAT k0", "T.DAT k1", "T.DAT k2", "T.DAT k2 unique"})
      names.push_back(std::string("tagomatic.\"") + n + "\"");
    EXPECT_EQ(pg_test::value(url,
                             "SELECT count(*) FROM pg_indexes WHERE schemaname = 'tagomatic' AND tablename = "
                             "'T.DAT' AND indexname <> 'T.DAT recno'"),
              "4");
  } else {
    names = sqlite_file::column(
        file("T.DAT"),
        "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    ASSERT_EQ(names.size(), 3u);
  }
  for (const std::string& n : names) {
    damage_file("T.DAT", "DROP INDEX " + n, "DROP INDEX " + n);
    f.open();
    EXPECT_EQ(err.code, err::MustRebuild) << n;
    EXPECT_EQ(err.text, "KEY FILE MUST BE REBUILT");
    EXPECT_FALSE(f.is_open());
    f.close();
    f.build();
    EXPECT_EQ(err.code, 0) << err.text;
    EXPECT_FALSE(f.is_open());
    f.open();
    ASSERT_EQ(err.code, 0) << err.text;
    EXPECT_EQ(read_all(f, err, NAME, true), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(read_all(f, err, COMP, true), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(read_all(f, err, NUM, true), (std::vector<int32_t>{2, 3, 1}));
    f.close();
  }
  // Key columns damaged too: rebuilt from the images.
  damage_file("T.DAT", "DROP INDEX " + names[0] + "; UPDATE records SET k0 = NULL, k1 = x'00', k2 = -recno",
              "DROP INDEX " + names[0] + "; UPDATE " + table("T.DAT") +
                  " SET k0 = NULL, k1 = '\\x00', k2 = -recno");
  f.build();
  EXPECT_EQ(err.code, 0) << err.text;
  f.open();
  EXPECT_EQ(read_all(f, err, NAME, true), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(read_all(f, err, NUM, true), (std::vector<int32_t>{2, 3, 1}));
  Rec r = rec(9, "d", "w");
  f.add(&r);
  EXPECT_EQ(f.recno(), 4); // numbering goes on after a rebuild
}

TEST_P(KeyedFileTest, KeysDeclaredOtherwiseMustBeRebuilt) {
  make(Other);
  KeyedFile f(svc, Other);
  f.open();
  for (const Rec& r : {rec(2, "b", "x"), rec(1, "a", "y")})
    f.add(&r);
  f.close();
  FileDecl more = Other; // the same file, now with a name key as well
  more.keys.push_back({"U:NAME", FieldType::String, offsetof(Rec, name), 10, false, false});
  KeyedFile g(svc, more);
  g.open();
  EXPECT_EQ(err.code, err::MustRebuild);
  g.build();
  EXPECT_EQ(err.code, 0) << err.text;
  g.open();
  EXPECT_EQ(read_all(g, err, 1, true), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(read_all(g, err, 0, true), (std::vector<int32_t>{2, 1}));
}

TEST_P(KeyedFileTest, BuildNeedsTheFileToItself) {
  make(Decl);
  const Place d = place();
  Child child([d](Child& c) {
    ErrorState e;
    FileService s(e, d.dir, d.url);
    KeyedFile f(s, Decl);
    f.open();
    c.tell(e.code == 0 ? 'o' : 'x');
    c.await('q');
    return 0;
  });
  ASSERT_TRUE(child.expect('o'));
  KeyedFile f(svc, Decl);
  f.build();
  EXPECT_EQ(err.code, err::ExclusiveRequired);
  EXPECT_EQ(err.text, "EXCLUSIVE ACCESS REQUIRED");
  f.create(); // nor may it be replaced under the other station
  EXPECT_EQ(err.code, err::ExclusiveRequired);
  child.send('q');
  EXPECT_EQ(child.wait(), 0);
  f.build();
  EXPECT_EQ(err.code, 0) << err.text;
}

// Waits quietly, a few milliseconds a look, and tells the other station 'w'
// at its first look: this station found the hold and waits for it.
struct ToldWait : HoldWaiter {
  Child& other;
  bool told = false;
  explicit ToldWait(Child& c) : other(c) {}
  bool waiting(int) override {
    if (!told) other.send('w');
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
};

// Another station holds record 1 and lets go once the parent waits for it
// (marking 'r' just before); the parent's operation must come back only
// after that.
TEST_P(KeyedFileTest, HoldMakesOtherStationsWait) {
  make(Decl, {rec(1, "a", "b")});
  enum Op { HoldGet, Put, Del };
  for (Op op : {HoldGet, Put, Del}) {
    const Place d = place();
    Child child([d](Child& c) {
      ErrorState e;
      FileService s(e, d.dir, d.url);
      KeyedFile f(s, Decl);
      f.open();
      Rec r;
      f.hold_get(1, &r);
      c.tell(e.code == 0 ? 'h' : 'x');
      if (!c.await('w', 60000)) return 3; // the other station waits now
      c.tell('r');
      f.release();
      c.await('q');
      return 0;
    });
    ASSERT_TRUE(child.expect('h'));
    ToldWait wait(child);
    svc.set_waiter(&wait);
    KeyedFile f(svc, Decl);
    f.open();
    Rec r;
    f.get(1, &r);
    switch (op) {
    case HoldGet: f.hold_get(1, &r); break;
    case Put: f.put(&r); break;
    case Del: f.del(); break;
    }
    EXPECT_EQ(err.code, 0) << err.text;
    EXPECT_TRUE(wait.told) << "did not wait, op " << op;
    EXPECT_TRUE(child.expect('r', 0)) << "came back before the hold ended, op " << op;
    if (op == HoldGet) {
      // Our own hold: we may hold it again, and put releases it.
      f.hold_get(1, &r);
      EXPECT_EQ(err.code, 0);
      f.put(&r);
      EXPECT_EQ(err.code, 0);
    }
    if (op == Del) {
      f.hold_get(1, &r);
      EXPECT_EQ(err.code, err::RecordNotFound);
    }
    svc.set_waiter(nullptr);
  }
}

TEST_P(KeyedFileTest, HeldRecordInsideTransactionFailsAtOnce) {
  make(Decl, {rec(1, "a", "b")});
  const Place d = place();
  Child child([d](Child& c) {
    ErrorState e;
    FileService s(e, d.dir, d.url);
    KeyedFile f(s, Decl);
    f.open();
    Rec r;
    f.hold_get(1, &r);
    c.tell(e.code == 0 ? 'h' : 'x');
    c.await('q');
    return 0;
  });
  ASSERT_TRUE(child.expect('h'));
  KeyedFile f(svc, Decl);
  f.open();
  Rec r;
  f.get(1, &r);
  svc.begin();
  f.hold_get(1, &r);
  EXPECT_EQ(err.code, err::RecordHeld);
  EXPECT_EQ(err.text, "RECORD IS ALREADY HELD");
  f.put(&r);
  EXPECT_EQ(err.code, err::RecordHeld);
  svc.rollback();
}

// The waits below look on a fixed clock and let this much real time pass a
// look, for the other process.
constexpr std::chrono::milliseconds kLook{2};

const DateTime kNoon{2026, 12, 20, 12, 0, 0};

// Another station holds record 1 (on a clock standing at noon) until told 'q'.
Child holder(const Place& d) {
  return Child([d](Child& c) {
    FixedClock clock{kNoon};
    ErrorState e;
    FileService s(e, d.dir, d.url);
    s.set_clock(clock);
    KeyedFile f(s, Decl);
    f.open();
    Rec r;
    f.hold_get(1, &r);
    c.tell(e.code == 0 ? 'h' : 'x');
    if (!c.await('c', 60000)) return 0; // told 'q': end, never releasing
    c.tell('r');
    f.release();
    c.await('q', 60000);
    return 0;
  });
}

TEST_P(KeyedFileTest, StaleHoldIsTakenOver) {
  make(Decl, {rec(1, "a", "b")});
  Child child = holder(place());
  ASSERT_TRUE(child.expect('h'));
  FixedClock clock{kNoon};
  ClockWait wait(clock, 5, kLook);
  svc.set_clock(clock);
  svc.set_waiter(&wait);
  KeyedFile f(svc, Decl);
  f.open();
  Rec r;
  f.hold_get(1, &r);
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(name_of(r), "a");
  ASSERT_FALSE(wait.waited.empty());
  EXPECT_EQ(wait.waited.front(), 0);
  EXPECT_EQ(wait.waited.back(), 60) << "taken over at the hold time limit, not before";
  EXPECT_EQ(wait.overs, 1);
}

TEST_P(KeyedFileTest, HoldOnAChangedRecordIsNotStale) {
  make(Decl, {rec(1, "a", "b")});
  Child child = holder(place());
  ASSERT_TRUE(child.expect('h'));
  // As if the record changed after the hold was taken.
  damage_file("T.DAT", "UPDATE holds SET hash = x'00'", "UPDATE tagomatic.holds SET hash = '\\x00'");
  FixedClock clock{kNoon};
  struct ReleaseLater : ClockWait {
    Child& child;
    ReleaseLater(FixedClock& c, Child& ch) : ClockWait(c, 5, kLook), child(ch) {}
    bool waiting(int w) override {
      if (w == 120) child.send('c'); // well past the limit: let go now
      return ClockWait::waiting(w);
    }
  } wait(clock, child);
  svc.set_clock(clock);
  svc.set_waiter(&wait);
  KeyedFile f(svc, Decl);
  f.open();
  Rec r;
  f.hold_get(1, &r);
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_TRUE(child.expect('r', 0)) << "waited for the release";
  EXPECT_GE(wait.waited.back(), 120);
}

// A waiter that gives up: the rewrite fails with the hold's error and writes
// nothing.
TEST_P(KeyedFileTest, GivingUpTheWaitWritesNothing) {
  make(Decl, {rec(1, "a", "b")});
  Child child = holder(place());
  ASSERT_TRUE(child.expect('h'));
  FixedClock clock{kNoon};
  ClockWait wait(clock, 1, kLook);
  wait.give_up = 3;
  svc.set_clock(clock);
  svc.set_waiter(&wait);
  KeyedFile f(svc, Decl);
  f.open();
  Rec r;
  f.get(1, &r);
  Rec changed = rec(1, "z", "b");
  f.put(&changed);
  EXPECT_EQ(err.code, err::RecordHeld);
  EXPECT_EQ(wait.waited.size(), 4u);
  EXPECT_EQ(wait.overs, 1);
  f.get(1, &r);
  EXPECT_EQ(name_of(r), "a");
  wait.give_up = 0;
  f.hold_get(1, &r);
  EXPECT_EQ(err.code, err::RecordHeld);
}

TEST_P(KeyedFileTest, TransactionSpansFiles) {
  make(Decl);
  make(Other);
  KeyedFile t(svc, Decl), u(svc, Other);
  t.open();
  u.open();
  Rec r = rec(1, "a", "b");
  svc.begin();
  EXPECT_EQ(err.code, 0) << err.text;
  t.add(&r);
  u.add(&r);
  svc.commit();
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(t.records(), 1);
  EXPECT_EQ(u.records(), 1);

  svc.begin();
  r.num = 2;
  t.add(&r);
  u.add(&r);
  u.get(1, &r);
  u.del();
  svc.rollback();
  EXPECT_EQ(err.code, 0);
  EXPECT_EQ(t.records(), 1);
  EXPECT_EQ(u.records(), 1);

  // Another station sees all of a committed change or none of it.
  ErrorState e2;
  FileService other(e2, dir.str(), url);
  KeyedFile t2(other, Decl), u2(other, Other);
  t2.open();
  u2.open();
  svc.begin();
  r.num = 3;
  t.add(&r);
  u.add(&r);
  EXPECT_EQ(t2.records(), 1);
  svc.commit();
  EXPECT_EQ(t2.records(), 2);
  EXPECT_EQ(u2.records(), 2);
}

TEST_P(KeyedFileTest, AChangeLeftUncommittedIsUndoneAndKeepsItsFailure) {
  make(Decl);
  KeyedFile t(svc, Decl);
  t.open();
  Rec r = rec(1, "a", "b");
  {
    FileChange change(svc);
    t.add(&r);
    ASSERT_EQ(err.code, 0) << err.text;
    err.set(err::DiskFull, "the disk filled up"); // what a failing write leaves
  }
  EXPECT_EQ(err.code, err::DiskFull);
  EXPECT_EQ(err.detail, "the disk filled up");
  EXPECT_EQ(t.records(), 0);
  {
    FileChange change(svc);
    t.add(&r);
    change.commit();
    EXPECT_EQ(err.code, 0) << err.text;
  }
  EXPECT_EQ(t.records(), 1);

  // Undone, the files named let go of their holds: another station holds the
  // record at once.
  t.hold_get(1, &r);
  ASSERT_EQ(err.code, 0) << err.text;
  {
    FileChange change(svc, {&t});
    r.num = 2;
    t.add(&r);
    change.undo();
    EXPECT_EQ(err.code, 0) << err.text;
  }
  const Place d = place();
  Child child([d](Child& c) {
    ErrorState e;
    FileService s(e, d.dir, d.url);
    KeyedFile g(s, Decl);
    g.open();
    s.begin(); // a record held elsewhere fails at once in a change
    Rec x;
    g.hold_get(1, &x);
    c.tell(e.code == 0 ? 'h' : 'x');
    s.rollback();
    return 0;
  });
  EXPECT_TRUE(child.expect('h'));
  EXPECT_EQ(t.records(), 1);
}

TEST_P(KeyedFileTest, EnciphersImagesUnderTheOwnerPassword) {
  make(Secret);
  const char* card = "4111111111111111";
  {
    KeyedFile f(svc, Secret);
    f.open();
    ASSERT_EQ(err.code, 0) << err.text;
    Rec r = rec(1, "Jones", "", card);
    f.add(&r);
    r = rec(2, "Adams", "", card);
    f.add(&r);
    EXPECT_EQ(read_all(f, err, 0, true), (std::vector<int32_t>{2, 1}));
  }
  const std::string raw = stored_bytes("S.DAT");
  EXPECT_NE(raw.find("JONES"), std::string::npos) << "the key values are there";
  EXPECT_EQ(raw.find(card), std::string::npos);
  EXPECT_EQ(raw.find("4111"), std::string::npos);

  struct Case {
    const char* password;
    int code;
  } cases[] = {{"correct horse", 0}, {"wrong horse", err::WrongOwnerPassword}, {"", err::WrongOwnerPassword}};
  for (const Case& c : cases) {
    ErrorState e;
    FileService s(e, dir.str(), url);
    s.set_owner_password(c.password);
    KeyedFile f(s, Secret);
    f.open();
    EXPECT_EQ(e.code, c.code) << c.password;
    if (c.code == 0) {
      Rec r;
      f.get(1, &r);
      EXPECT_EQ(std::string(r.other, 16), card);
    } else {
      EXPECT_EQ(e.text, "WRONG OWNER PASSWORD"); // not a permission of the file
    }
  }
}

// A file's key recipe, kept where its salt is kept, says how its key was
// derived: the salt alone for Argon2id (as in every file made before the
// recipe said more), a tag and the salt for the one hash that only the
// setup's random secret is given. The file, not the station, decides; and a
// password a person chose never opens a file keyed by the hash (it would be
// hashed the fast way), even when it is the very secret.
TEST_P(KeyedFileTest, TheKeyRecipeSaysHowTheKeyWasDerived) {
  const std::string secret = "Kq3vHt8ZpW2nXcR7mB4dJf9s", card = "4111111111111111";
  auto recipe = [&] {
    return pg() ? pg_test::value(url, "SELECT encode(salt, 'hex') FROM tagomatic.files WHERE name = 'S.DAT'")
                : sqlite_file::value(file("S.DAT"), "SELECT lower(hex(salt)) FROM meta");
  };
  auto opens = [&](const std::string& pw, OwnerSecret made) {
    ErrorState e;
    FileService s(e, dir.str(), url);
    s.set_owner_password(pw, made);
    KeyedFile f(s, Secret);
    f.open();
    Rec r;
    if (!e.failed()) f.get(1, &r);
    if (!e.failed() && std::string(r.other, card.size()) != card) return -1;
    return e.code;
  };
  const struct {
    OwnerSecret made_by;
    std::string tag;           // the recipe's first byte, in hex, before a salt of 16 bytes
    int chosen, random, wrong; // opened with the secret as chosen, as random; a wrong random one
  } cases[] = {
      {OwnerSecret::Chosen, "", 0, 0, err::WrongOwnerPassword},
      {OwnerSecret::Random, "62", err::WrongOwnerPassword, 0, err::WrongOwnerPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.made_by == OwnerSecret::Random ? "made under a random secret" : "made under a chosen one");
    svc.set_owner_password(secret, c.made_by);
    make(Secret);
    {
      KeyedFile f(svc, Secret);
      f.open();
      Rec r = rec(1, "Jones", "", card.c_str());
      f.add(&r);
      ASSERT_EQ(err.code, 0) << err.text;
    }
    const std::string r = recipe();
    EXPECT_EQ(r.size(), c.tag.size() + 32) << r;
    EXPECT_EQ(r.substr(0, c.tag.size()), c.tag) << r;
    EXPECT_EQ(opens(secret, OwnerSecret::Chosen), c.chosen);
    EXPECT_EQ(opens(secret, OwnerSecret::Random), c.random);
    EXPECT_EQ(opens("Kq3vHt8ZpW2nXcR7mB4dJf9t", OwnerSecret::Random), c.wrong);
    EXPECT_EQ(opens("", OwnerSecret::Random), err::WrongOwnerPassword);
  }
  // The recipe governs the derivation: the hashed file's salt passed off as
  // an Argon2id recipe gives another key; a tag no derivation has is not a
  // file this program can read.
  damage_file("S.DAT", "UPDATE meta SET salt = substr(salt, 2)",
              "UPDATE tagomatic.files SET salt = substring(salt from 2) WHERE name = 'S.DAT'");
  EXPECT_EQ(opens(secret, OwnerSecret::Random), err::WrongOwnerPassword);
  damage_file("S.DAT", "UPDATE meta SET salt = x'7a' || salt",
              "UPDATE tagomatic.files SET salt = '\\x7a'::bytea || salt WHERE name = 'S.DAT'");
  EXPECT_EQ(opens(secret, OwnerSecret::Random), err::InvalidDataFile);
}

TEST_P(KeyedFileTest, EncipheredImageMovedToAnotherRecordIsRefused) {
  make(Secret);
  KeyedFile f(svc, Secret);
  f.open();
  Rec a = rec(1, "a", ""), b = rec(2, "b", "");
  f.add(&a);
  f.add(&b);
  f.close();
  damage_file("S.DAT",
              "UPDATE records SET image = (SELECT image FROM records WHERE recno = 1) WHERE recno = 2",
              "UPDATE " + table("S.DAT") + " SET image = (SELECT image FROM " + table("S.DAT") +
                  " WHERE recno = 1) WHERE recno = 2");
  f.open();
  Rec r;
  f.get(1, &r);
  EXPECT_EQ(err.code, 0);
  f.get(2, &r);
  EXPECT_EQ(err.code, err::InvalidDataFile);
}

TEST_F(KeyedFileSqliteTest, AccessDenied) {
  make(Decl);
  const std::string d = dir.str(), t = file("T.DAT");
  std::string seen = as_unprivileged(d, [&] {
    ErrorState e;
    FileService s(e, d);
    KeyedFile f(s, Decl);
    std::string out;
    chmod(t.c_str(), 0400); // the file read-only
    f.open();
    out += std::to_string(e.code) + " " + e.text + ";";
    chmod(t.c_str(), 0600);
    chmod(d.c_str(), 0500); // the directory read-only
    f.open();
    out += std::to_string(e.code) + ";";
    KeyedFile g(s, Other);
    g.create();
    out += std::to_string(e.code);
    chmod(d.c_str(), 0700);
    return out;
  });
  EXPECT_EQ("5 ACCESS DENIED;5;5", seen);
}

TEST_P(KeyedFileTest, TheProgramsFilesOpenTogether) {
  const FileDecl* all[] = {&decl::FED_FROM, &decl::FED_MAIL, &decl::FED_TO, &decl::FED_CTL,
                           &decl::PRINTCTL, &decl::FED_LOG,  &decl::COLOR};
  for (const FileDecl* d : all)
    make(*d);
  std::vector<std::unique_ptr<KeyedFile>> files;
  for (const FileDecl* d : all) {
    files.push_back(std::make_unique<KeyedFile>(svc, *d));
    files.back()->open();
    EXPECT_EQ(err.code, 0) << d->name << ": " << err.text;
  }
  // Files made in one run share one salt, so a run derives the key once.
  auto salt_of = [&](const char* name) {
    return pg() ? pg_test::value(
                      url, std::string("SELECT encode(salt, 'hex') FROM tagomatic.files WHERE name = '") +
                               name + "'")
                : sqlite_file::value(file(name), "SELECT hex(salt) FROM meta");
  };
  EXPECT_FALSE(salt_of("FED_TO.DAT").empty());
  EXPECT_EQ(salt_of("FED_TO.DAT"), salt_of("FED_CTL.DAT"));
  RecRecord rec;
  KeyedFile::clear(decl::FED_TO, &rec);
  rec.REC_NUM = 1;
  files[2]->add(&rec);
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(files[2]->records(), 1);
}

// The single-record files add their record under number 1: a second add
// there fails instead of making record 2.
TEST_P(KeyedFileTest, AddUnderAGivenRecordNumber) {
  make(Secret);
  KeyedFile f(svc, Secret);
  f.open();
  Rec a = rec(1, "a", ""), b = rec(2, "b", "");
  f.add(&a, 1);
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(f.recno(), 1);
  f.add(&b, 1);
  EXPECT_EQ(err.code, err::DuplicateKey);
  Rec r;
  f.get(1, &r);
  EXPECT_EQ(name_of(r), "a");
  f.add(&b);
  EXPECT_EQ(f.recno(), 2);
  f.add(&b, 7);
  EXPECT_EQ(err.code, 0);
  f.get(7, &r);
  EXPECT_EQ(name_of(r), "b");
}

// A full disk and a failing disk say so (not "ACCESS DENIED"), whether the
// journal or the file itself meets the failure; nothing of the change is
// kept, and once the disk is sound again the same change succeeds.
TEST_F(KeyedFileSqliteTest, FullOrFailingDiskHasItsOwnError) {
  const struct {
    WriteFault::Kind kind;
    int after; // writes that still succeed
    int code;
    const char* text;
  } cases[] = {
      {WriteFault::DiskFull, 0, err::DiskFull, "DISK FULL"},
      {WriteFault::DiskFull, 2, err::DiskFull, "DISK FULL"},
      {WriteFault::IoError, 0, err::IoError, "DISK I/O ERROR"},
      {WriteFault::IoError, 2, err::IoError, "DISK I/O ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " after " + std::to_string(c.after));
    make(Decl);
    KeyedFile f(svc, Decl);
    f.open();
    Rec a = rec(1, "a", "x");
    f.add(&a);
    ASSERT_EQ(err.code, 0);
    svc.set_write_fault({c.kind, c.after});
    Rec b = rec(2, "b", "y");
    f.add(&b);
    EXPECT_EQ(err.code, c.code);
    EXPECT_EQ(err.text, c.text);
    svc.set_write_fault({});
    EXPECT_EQ(f.records(), 1);
    f.add(&b);
    EXPECT_EQ(err.code, 0) << err.text;
    EXPECT_EQ(f.records(), 2);
    f.close();
  }
}

// A record whose stored image cannot be read is passed over in key order and
// by a rebuild, told once, and kept on disk as it is.
TEST_P(KeyedFileTest, DamagedRecordIsPassedOverAndKept) {
  make(Secret);
  {
    KeyedFile f(svc, Secret);
    f.open();
    for (const char* n : {"a", "b", "c"}) {
      Rec r = rec(0, n, "");
      f.add(&r);
    }
  }
  damage_file("S.DAT", "UPDATE records SET image = substr(image, 2) WHERE recno = 2",
              "UPDATE " + table("S.DAT") + " SET image = substr(image, 2) WHERE recno = 2");
  KeyedFile f(svc, Secret);
  f.open();
  EXPECT_EQ(read_all(f, err, 0, true), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(f.take_damaged(), std::vector<int32_t>{2});
  EXPECT_EQ(read_all(f, err, 0, false), (std::vector<int32_t>{3, 1}));
  EXPECT_TRUE(f.take_damaged().empty()) << "told once";
  f.close();

  f.build();
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(f.take_damaged(), std::vector<int32_t>{2});
  f.open();
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(f.records(), 3);
  EXPECT_EQ(read_all(f, err, 0, true), (std::vector<int32_t>{1, 3}));
  Rec r;
  f.get(2, &r);
  EXPECT_EQ(err.code, err::InvalidDataFile);
}

// Find looks through the whole file (here more records than one read
// brings, so that threads open them) for the first record in key order,
// from a place on, that the test accepts, going round past the end; each
// record is tested once; a damaged one is passed over and told; a key that
// leaves blanks out finds none of them.
TEST_P(KeyedFileTest, FindGoesRoundInKeyOrderPassingOverDamage) {
  make(Secret);
  constexpr int kRecords = 5000;
  // Record i is named N(5000 - i): key order is the reverse of record order.
  auto name = [](int i) {
    char n[16];
    std::snprintf(n, sizeof n, "N%04d", kRecords - i);
    return std::string(n);
  };
  const std::set<int> needles = {17, 2500, 4990}; // in key order: 4990, 2500, 17
  {
    KeyedFile f(svc, Secret);
    f.open();
    svc.begin();
    for (int i = 1; i <= kRecords; ++i) {
      Rec r = rec(0, name(i).c_str(), "", needles.count(i) ? "a needle here" : "hay");
      f.add(&r);
    }
    svc.commit();
    ASSERT_EQ(err.code, 0) << err.text;
  }
  KeyedFile f(svc, Secret);
  f.open();
  std::atomic<int> tested{0};
  const KeyedFile::RecordTest needle = [&tested](const void* p) {
    ++tested;
    return ::memmem(static_cast<const Rec*>(p)->other, sizeof(Rec::other), "needle", 6) != nullptr;
  };
  struct Case {
    const char* from; // the place: a name and a record number
    int32_t recno;
    int32_t found; // 0: none
  } cases[] = {
      {"", 0, 4990},         // from the start
      {"N0010", 4991, 2500}, // just after the first
      {"N2500", 2500, 2500}, // a place on a record itself takes it
      {"n4983", 18, 4990},   // after the last: round to the first; case ignored
      {"N4999", 2, 4990},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.recno));
    tested = 0;
    Rec from = rec(0, c.from, ""), got{};
    f.find(0, &from, c.recno, needle, &got);
    ASSERT_EQ(err.code, 0) << err.text;
    EXPECT_EQ(f.recno(), c.found);
    EXPECT_EQ(name_of(got), name(c.found));
    EXPECT_EQ(tested.load(), kRecords) << "each record tested once";
  }
  Rec from = rec(0, "", ""), got{};
  f.find(
      0, &from, 0, [](const void*) { return false; }, &got);
  EXPECT_EQ(err.code, err::RecordNotAvailable);

  damage_file("S.DAT", "UPDATE records SET image = substr(image, 2) WHERE recno = 2500",
              "UPDATE " + table("S.DAT") + " SET image = substr(image, 2) WHERE recno = 2500");
  tested = 0;
  from = rec(0, "N0010", "");
  f.find(0, &from, 4991, needle, &got);
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(f.recno(), 17);
  EXPECT_EQ(tested.load(), kRecords - 1);
  EXPECT_EQ(f.take_damaged(), std::vector<int32_t>{2500});
}

// A file of more than one read is read in parts at once. Each record is
// tested once however its numbers are spread (here in three runs far
// apart); inside a change the find sees the change's own records, which no
// other connection would see yet.
TEST_P(KeyedFileTest, FindReadsEveryRecordOnceInPartsAndSeesTheChange) {
  make(Secret);
  KeyedFile f(svc, Secret);
  f.open();
  std::atomic<int> tested{0};
  const KeyedFile::RecordTest needle = [&tested](const void* p) {
    ++tested;
    return ::memmem(static_cast<const Rec*>(p)->other, sizeof(Rec::other), "needle", 6) != nullptr;
  };
  auto add_run = [&](int32_t first, int n, int32_t needle_at) {
    for (int32_t i = first; i < first + n; ++i) {
      Rec r = rec(0, ("R" + std::to_string(i)).c_str(), "", i == needle_at ? "a needle" : "hay");
      f.add(&r, i);
    }
  };
  svc.begin();
  add_run(1, 3000, 0);
  add_run(500000, 40, 0);
  add_run(2000000, 3000, 2002999);
  svc.commit();
  ASSERT_EQ(err.code, 0) << err.text;
  Rec from = rec(0, "", ""), got{};
  f.find(0, &from, 0, needle, &got);
  ASSERT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(f.recno(), 2002999);
  EXPECT_EQ(tested.load(), 6040) << "each record tested once";

  svc.begin();
  add_run(3000000, 3000, 3001000);
  Rec gone;
  f.get(2002999, &gone);
  f.del();
  tested = 0;
  f.find(0, &from, 0, needle, &got);
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(f.recno(), 3001000) << "a record the change added";
  EXPECT_EQ(tested.load(), 9039);
  svc.rollback();
}

TEST_P(KeyedFileTest, FindByAKeyThatLeavesBlanksOut) {
  make(Decl, {rec(1, "a", ""), rec(2, "b", "X"), rec(3, "c", "")});
  KeyedFile f(svc, Decl);
  f.open();
  Rec from = rec(0, "", ""), got{};
  auto any = [](const void*) { return true; };
  f.find(COMP, &from, 0, any, &got);
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(f.recno(), 2) << "the blank companies are not in the order";
  f.find(NAME, &from, 0, any, &got);
  EXPECT_EQ(f.recno(), 1);
}

// A hold counts only while its station runs; a young hold of a station that
// ended still stands for hold_get (the hold time limit rules there).
TEST_P(KeyedFileTest, HeldElsewhereOnlyWhileTheHolderRuns) {
  make(Decl);
  KeyedFile f(svc, Decl);
  f.open();
  Rec a = rec(1, "a", "");
  f.add(&a);
  const Place d = place();
  {
    Child child([d](Child& c) {
      ErrorState e;
      FileService s(e, d.dir, d.url);
      KeyedFile g(s, Decl);
      g.open();
      Rec r;
      g.hold_get(1, &r);
      c.tell(e.code == 0 ? 'h' : 'x');
      c.await('q');
      _exit(0); // ends without letting go
      return 0;
    });
    ASSERT_TRUE(child.expect('h'));
    EXPECT_TRUE(f.held_elsewhere(1));
    EXPECT_EQ(err.code, 0);
  }
  // The server lets the station's connection go a moment after it ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (f.held_elsewhere(1) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(f.held_elsewhere(1));
  svc.begin();
  f.hold_get(1, &a);
  EXPECT_EQ(err.code, err::RecordHeld);
  svc.rollback();
}

// Super-journals that no file's journal names are removed when the files are
// next opened; one still named is kept.
TEST_F(KeyedFileSqliteTest, LeftoverSuperJournalsAreRemoved) {
  make(Decl);
  const std::string gone = file(".tagomatic.db-mj0A1B2C3D9"), kept = file(".tagomatic.db-mj11223344A");
  for (const std::string& p : {gone, kept})
    write_file(p, "leftover");
  write_file(file("T.DAT-journal"), std::string(40, '\0') + kept + "tail");
  {
    ErrorState e;
    FileService s(e, dir.str());
    KeyedFile f(s, Decl);
    f.open();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(kept));
  }
}

TAGO_BOTH_STORES(KeyedFileTest);

// The stations' turn to change the files (a lock on the file beside the
// anchor) is held from the outermost begin() to the end of that change, and
// let go on every way out of it; a station killed inside a change does not
// keep it from the others.
TEST_F(KeyedFileSqliteTest, TheTurnIsLetGoOnEveryWayOutOfAChange) {
  make(Decl);
  const std::string turn = file(".tagomatic.db-turn");
  // Whether a station holds the turn, asked as another station would.
  auto held = [&] {
    UniqueFd fd(::open(turn.c_str(), O_RDWR | O_CLOEXEC));
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_len = 1;
    return fd && ::fcntl(fd.get(), F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  };
  KeyedFile f(svc, Decl);
  f.open();
  int n = 0;
  auto add = [&] {
    const Rec r = rec(++n, "x", "");
    f.add(&r);
  };
  const struct {
    const char* way;
    std::function<void()> out; // inside the change; ends it
  } ways[] = {
      {"a commit", [&] { add(), svc.commit(); }},
      {"a rollback", [&] { add(), svc.rollback(); }},
      {"a commit that fails",
       [&] {
         add();
         svc.set_write_fault({WriteFault::IoError, 0});
         svc.commit();
         EXPECT_EQ(err.code, err::IoError);
         svc.set_write_fault({});
       }},
      {"pairs nested in it",
       [&] {
         svc.begin();
         add();
         svc.commit();
         EXPECT_TRUE(held()) << "the outermost change is still in hand";
         svc.begin();
         svc.rollback();
         EXPECT_TRUE(held());
         svc.commit();
       }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    svc.begin();
    ASSERT_EQ(err.code, 0) << err.text;
    EXPECT_TRUE(held());
    w.out();
    EXPECT_FALSE(held());
  }
  f.close();
  {
    // The service goes with a change in hand.
    ErrorState e;
    FileService s(e, dir.str());
    s.begin();
    ASSERT_EQ(e.code, 0);
    EXPECT_TRUE(held());
  }
  EXPECT_FALSE(held()) << "the service went";
  {
    // A change that cannot have the files: another program keeps them
    // locked past the limit, without taking the turn.
    Child other([&](Child& c) -> int {
      sqlite3* db = nullptr;
      if (sqlite3_open(file(".tagomatic.db").c_str(), &db) != SQLITE_OK ||
          sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
      c.tell('l');
      c.next();
      sqlite3_close(db);
      return 0;
    });
    ASSERT_TRUE(other.expect('l'));
    svc.begin();
    EXPECT_EQ(err.code, err::FileAlreadyLocked);
    EXPECT_FALSE(held());
  }
  // A station killed inside a change.
  Child station([&](Child& c) -> int {
    ErrorState e;
    FileService s(e, dir.str());
    s.begin();
    c.tell(e.failed() ? 'x' : 'b');
    c.next();
    return 0;
  });
  ASSERT_TRUE(station.expect('b'));
  EXPECT_TRUE(held());
  ASSERT_TRUE(station.kill_now());
  EXPECT_FALSE(held());
  svc.begin();
  EXPECT_EQ(err.code, 0) << err.text;
  svc.commit();
}

// A change locks only the files it uses: another station saves a record of
// a file the change leaves alone while the change is still in hand (were
// every file locked, that save would wait for the change and give up).
TEST_F(KeyedFileSqliteTest, AChangeLeavesTheFilesItDoesNotUseToOthers) {
  make(Decl);
  make(Other);
  KeyedFile t(svc, Decl), u(svc, Other);
  t.open();
  u.open();
  Rec r = rec(1, "a", "b");
  u.add(&r);
  ASSERT_EQ(err.code, 0) << err.text;
  svc.begin();
  t.add(&r);
  ASSERT_EQ(err.code, 0) << err.text;
  const std::string d = dir.str();
  Child station([d](Child& c) -> int {
    ErrorState e;
    FileService s(e, d);
    s.set_owner_password("correct horse");
    KeyedFile f(s, Other);
    f.open();
    Rec x;
    f.hold_get(1, &x);
    if (!e.failed()) {
      put_text(x.other, sizeof x.other, "saved meanwhile");
      f.put(&x);
    }
    c.tell(e.failed() ? 'x' : 's');
    return 0;
  });
  EXPECT_TRUE(station.expect('s')) << "the save waited for the change";
  svc.commit();
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(t.records(), 1);
  u.get(1, &r);
  EXPECT_EQ(std::string(r.other, 15), "saved meanwhile");
}

// A file a change first reads and then writes is locked for writing from
// the read on: another station's save to it waits for the change instead of
// making the change's own write fail, and every part of the change lands.
TEST_F(KeyedFileSqliteTest, AFileReadInAChangeIsWrittenByItWhateverOthersTry) {
  make(Decl);
  make(Other);
  KeyedFile t(svc, Decl), u(svc, Other);
  t.open();
  u.open();
  Rec r = rec(1, "first", "b");
  t.add(&r);
  ASSERT_EQ(err.code, 0) << err.text;
  const std::string d = dir.str();
  Child station([d](Child& c) -> int {
    ErrorState e;
    FileService s(e, d);
    s.set_owner_password("correct horse");
    KeyedFile f(s, Decl);
    f.open();
    Rec x;
    f.get(1, &x); // a save that read the record before the change began
    c.tell(e.failed() ? 'x' : 'o');
    if (!c.await('g')) return 1;
    x = rec(1, "other", "b");
    f.put(&x);
    c.tell(e.failed() ? 'x' : 'p');
    return 0;
  });
  ASSERT_TRUE(station.expect('o'));
  svc.begin();
  t.get(1, &r);
  ASSERT_EQ(err.code, 0) << err.text;
  station.send('g');
  std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the other station tries meanwhile
  EXPECT_FALSE(station.expect('p', 0)) << "saved under the change";
  r = rec(1, "changed", "b");
  t.put(&r);
  EXPECT_EQ(err.code, 0) << err.text;
  u.add(&r);
  EXPECT_EQ(err.code, 0) << err.text;
  svc.commit();
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_TRUE(station.expect('p')) << "the other station's save after the change";
  EXPECT_EQ(u.records(), 1);
  t.get(1, &r);
  EXPECT_EQ(name_of(r), "other");
}

// A station killed inside a change, with files of it written: none of the
// change is kept, and the next station's change has every file.
TEST_F(KeyedFileSqliteTest, AStationKilledInAChangeLeavesNoneOfIt) {
  make(Decl);
  make(Other);
  KeyedFile t(svc, Decl), u(svc, Other);
  t.open();
  u.open();
  Rec r = rec(1, "first", "b");
  t.add(&r);
  ASSERT_EQ(err.code, 0) << err.text;
  const std::string d = dir.str();
  Child station([d](Child& c) -> int {
    ErrorState e;
    FileService s(e, d);
    s.set_owner_password("correct horse");
    KeyedFile f(s, Decl), g(s, Other);
    f.open();
    g.open();
    s.begin();
    Rec x;
    f.get(1, &x);
    x = rec(1, "killed", "b");
    f.put(&x);
    g.add(&x);
    c.tell(e.failed() ? 'x' : 'w');
    c.next();
    return 0;
  });
  ASSERT_TRUE(station.expect('w'));
  ASSERT_TRUE(station.kill_now());
  svc.begin();
  ASSERT_EQ(err.code, 0) << err.text;
  t.get(1, &r);
  EXPECT_EQ(name_of(r), "first");
  EXPECT_EQ(u.records(), 0);
  r = rec(2, "next", "b");
  u.add(&r);
  t.add(&r);
  svc.commit();
  EXPECT_EQ(err.code, 0) << err.text;
  EXPECT_EQ(t.records(), 2);
  EXPECT_EQ(u.records(), 1);
}

TEST(KeyedFileClear, FillsByHow) {
  Rec r;
  KeyedFile::clear(Decl, &r, KeyedFile::Fill::Blank);
  EXPECT_EQ(r.num, 0);
  EXPECT_EQ(std::string(r.name, 10), std::string(10, ' '));
  EXPECT_EQ(std::string(r.other, 20), std::string(20, ' '));
  KeyedFile::clear(Decl, &r, KeyedFile::Fill::Low);
  EXPECT_EQ(r.num, INT32_MIN);
  EXPECT_EQ(std::string(r.name, 10), std::string(10, '\0'));
  KeyedFile::clear(Decl, &r, KeyedFile::Fill::High);
  EXPECT_EQ(r.num, INT32_MAX);
  EXPECT_EQ(std::string(r.name, 10), std::string(10, '\xff'));
}

TEST(KeyedFileOwnerSetting, EnvironmentThenFile) {
  TempDir home;
  EnvVar xdg{"XDG_CONFIG_HOME", home.str()};
  EnvVar none{"TAGOMATIC_OWNER_PASSWORD", std::nullopt};
  EXPECT_EQ(owner_password_path(), home.file("tagomatic/owner"));
  EXPECT_EQ(owner_password(), "");
  fs::create_directories(home.path / "tagomatic");
  write_file(home.file("tagomatic/owner"), "from file\nsecond line\n");
  fs::permissions(home.path / "tagomatic/owner", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(owner_password(), "from file");
  EnvVar env{"TAGOMATIC_OWNER_PASSWORD", "from env"};
  EXPECT_EQ(owner_password(), "from env");
}

} // namespace

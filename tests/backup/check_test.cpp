// tagomatic check run as the program: a sound desk is said to be sound; each
// way a file can be spoiled whole, and each damage inside a file (a record
// that does not open, a key entry that does not match its record, an entry
// missing from a key, keys of another layout, a logged airbill number not
// below the options' one), is told on a line naming the file and the
// record, with status 1; a missing or wrong owner password is said first.
// Nothing is written.
#include "fixtures/damage.h"
#include "fixtures/keeping_desk.h"
#include "fixtures/unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    v.push_back(line);
  return v;
}

// A full desk made once, copied for each case.
const TempDir& pristine() {
  static TempDir d;
  static const bool filled = (fill_desk(d.str()), true);
  (void)filled;
  return d;
}

struct Copy {
  TempDir dir;
  Copy() {
    fs::copy(pristine().path, dir.path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  std::string file(const FileDecl& d) const { return dir.file(d.name); }
};

// Every file's bytes, to see that the check wrote nothing.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir))
    m[e.path().filename().string()] = e.is_regular_file() ? read_file(e.path().string()) : "<dir>";
  return m;
}

constexpr int64_t kRecords = 1 + 1 + 4 + 1 + 7 + 12 + 1;

class CheckBoth : public testing::TestWithParam<StoreKind> {
protected:
  void SetUp() override { TAGO_NEED_STORE(GetParam()); }
};
TAGO_BOTH_STORES(CheckBoth);

TEST_P(CheckBoth, ASoundDeskIsSound) {
  StationPlaces desk(GetParam());
  fill_desk(desk.first(), desk.url);
  const auto before = contents(desk.first());
  const Ran r = tagomatic_in(desk.first(), desk.url, {"check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "7 files, " + std::to_string(kRecords) + " records checked: all is well");
  if (desk.url.empty()) {
    EXPECT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(contents(desk.first()), before);
  } else {
    // The server checks its indexes where the database has amcheck.
    EXPECT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(lines[0].starts_with("not checked: the server did not check the indexes")) << r.out;
    ASSERT_EQ(pg_test::exec(desk.url, "CREATE EXTENSION amcheck"), "");
    const Ran with = tagomatic_in(desk.first(), desk.url, {"check"});
    EXPECT_EQ(with.status, 0);
    EXPECT_EQ(lines_of(with.out), std::vector<std::string>{lines.back()}) << with.out;
  }
}

// Damage inside the files, made from outside: the line each gives.
TEST_P(CheckBoth, FindsEachDamageInsideAFileWithItsRecord) {
  const bool sqlite = GetParam() == StoreKind::Sqlite;
  // SQL on a file's records table, on SQLite or PostgreSQL.
  struct Damage {
    const char* what;
    const FileDecl& file;
    std::string sql; // "T" stands for the file's table
    std::string line;
  };
  const std::vector<Damage> cases = {
      {"an enciphered image of another record", decl::FED_TO,
       "UPDATE T SET image = (SELECT image FROM T WHERE recno = 3) WHERE recno = 2",
       "FED_TO.DAT, record 2: it cannot be deciphered: its image is damaged, or is another record's"},
      {"an enciphered image cut short", decl::FED_CTL,
       sqlite ? "UPDATE T SET image = substr(image, 1, 50)"
              : "UPDATE T SET image = substring(image from 1 for 50)",
       "FED_CTL.DAT, record 1: it cannot be deciphered: its image is damaged, or is another record's"},
      {"an image cut short", decl::FED_LOG,
       sqlite ? "UPDATE T SET image = substr(image, 1, 100) WHERE recno = 4"
              : "UPDATE T SET image = substring(image from 1 for 100) WHERE recno = 4",
       "FED_LOG.DAT, record 4: it cannot be read: its image is 100 bytes long, not 200"},
      {"a key entry of another value", decl::FED_LOG, "UPDATE T SET k0 = 99 WHERE recno = 5",
       "FED_LOG.DAT, record 5: its entry in the key LOG:REC_NUM_KEY does not match the record (tagomatic "
       "rebuilds the keys when they are removed)"},
      {"a key entry missing", decl::PRINTCTL, "UPDATE T SET k0 = NULL WHERE recno = 2",
       "PRINTCTL.DAT, record 2: its entry in the key PRI:P_NAME_KEY does not match the record (tagomatic "
       "rebuilds the keys when they are removed)"},
      {"a name's key entry changed", decl::FED_TO,
       sqlite ? "UPDATE T SET k0 = CAST('SOMEONE ELSE' AS BLOB) WHERE recno = 4"
              : "UPDATE T SET k0 = convert_to('SOMEONE ELSE', 'UTF8') WHERE recno = 4",
       "FED_TO.DAT, record 4: its entry in the key REC:R_NAME_KEY does not match the record (tagomatic "
       "rebuilds "
       "the keys when they are removed)"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    StationPlaces desk(GetParam());
    fill_desk(desk.first(), desk.url);
    std::string sql = c.sql;
    const std::string table = sqlite ? "records" : std::string("tagomatic.\"") + c.file.name + "\"";
    for (size_t at; (at = sql.find(" T ")) != std::string::npos;)
      sql.replace(at, 3, " " + table + " ");
    if (sql.ends_with(" T")) sql.replace(sql.size() - 2, 2, " " + table);
    ASSERT_EQ(
        sqlite ? sqlite_file::exec(desk.first() + "/" + c.file.name, sql) : pg_test::exec(desk.url, sql), "")
        << sql;
    const Ran r = tagomatic_in(desk.first(), desk.url, {"check"});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << r.out;
    EXPECT_EQ(lines.back(), "1 problem found (7 files, " + std::to_string(kRecords) + " records checked)")
        << r.out;
  }
}

// A logged airbill number not below the options' number: the next airbill
// would take a number logged already.
TEST_P(CheckBoth, FindsALoggedNumberNotBelowTheOptions) {
  StationPlaces desk(GetParam());
  fill_desk(desk.first(), desk.url);
  {
    Files f(desk.first(), desk.url);
    f.db.fed_log.open();
    for (auto [recno, number] : {std::pair{3, "00000000500"}, std::pair{9, "00000000041"}}) {
      LogRecord l;
      f.db.fed_log.hold_get(recno, &l);
      set(l.AIRBILL, number);
      f.db.fed_log.put(&l);
    }
    ASSERT_FALSE(f.err.failed()) << f.err.text;
  }
  const Ran r = tagomatic_in(desk.first(), desk.url, {"check"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = lines_of(r.out);
  for (const char* l :
       {"FED_LOG.DAT, record 3: airbill 00000000500 is not below the options' airbill number 00000000041 "
        "(FED_CTL.DAT): the next airbill would take a number logged already",
        "FED_LOG.DAT, record 9: airbill 00000000041 is not below the options' airbill number 00000000041 "
        "(FED_CTL.DAT): the next airbill would take a number logged already"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << r.out;
  EXPECT_EQ(lines.back(), "2 problems found (7 files, " + std::to_string(kRecords) + " records checked)");
}

TEST_P(CheckBoth, SaysFirstThatTheOwnerPasswordIsMissingOrWrong) {
  StationPlaces desk(GetParam());
  fill_desk(desk.first(), desk.url);
  const struct {
    const char* password;
    std::string first;
  } cases[] = {
      {"not-the-owner",
       "the owner password (TAGOMATIC_OWNER_PASSWORD) is not the one FED_TO.DAT and FED_CTL.DAT "
       "were made under: their records cannot be deciphered and are not checked"},
      {"", "no owner password is set here (TAGOMATIC_OWNER_PASSWORD, or the owner file): the records of "
           "FED_TO.DAT "
           "and FED_CTL.DAT cannot be deciphered and are not checked"},
  };
  for (const auto& c : cases) {
    const Ran r = tagomatic_in(desk.first(), desk.url, {"check"}, c.password);
    EXPECT_EQ(r.status, 2) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), c.first);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "not checked: 5 enciphered records, for want of the owner password"),
              lines.end())
        << r.out;
    EXPECT_EQ(lines.back(), "7 files, " + std::to_string(kRecords) +
                                " records checked: no problem found in what "
                                "could be read");
  }
}

// The damage table, each file spoiled whole in each way: the file is named
// with the reason, and the others are left out of it.
TEST(Check, FindsEachDamageOfEachFile) {
  const std::map<std::string, std::string> reasons = {
      {"zero length", "INVALID DATA FILE (it holds no data file of tagomatic)"},
      {"cut to half", ""}, // whatever SQLite finds first
      {"random bytes", "INVALID DATA FILE (file is not a database)"},
      {"a text file", "INVALID DATA FILE (file is not a database)"},
      {"an SQLite file of a foreign layout", "INVALID DATA FILE (it holds no data file of tagomatic)"},
      {"a directory in its place", "INVALID DATA FILE"},
      {"no read permission", "ACCESS DENIED"},
      {"no write permission", "ACCESS DENIED (it may be read but not written; the stations write it)"},
  };
  int cases = 0;
  for (const FileDecl* d : decl::all()) {
    for (const damage::Spoil& s : damage::kSpoils) {
      SCOPED_TRACE(std::string(d->name) + ", " + s.what);
      ASSERT_TRUE(reasons.count(s.what));
      Copy desk;
      s.spoil(desk.file(*d));
      const auto before = contents(desk.dir.path);
      const std::string seen = as_unprivileged(desk.dir.str(), [&] {
        const Ran r = tagomatic_in(desk.dir.str(), "", {"check"});
        return std::to_string(r.status) + "\n" + r.out + r.err;
      });
      std::vector<std::string> lines = lines_of(seen);
      ASSERT_GE(lines.size(), 3u) << seen;
      EXPECT_EQ(lines[0], "1") << seen;
      const std::string& reason = reasons.at(s.what);
      const std::string name = d->name;
      bool named = false;
      for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with(name + ": ") || lines[i].starts_with(name + ", record ")) << seen;
        named = named || (reason.empty() ? lines[i].starts_with(name) : lines[i] == name + ": " + reason);
      }
      EXPECT_TRUE(named) << seen;
      EXPECT_TRUE(lines.back().ends_with(" checked)")) << seen;
      chmod(desk.file(*d).c_str(), 0600);
      EXPECT_EQ(contents(desk.dir.path), before) << "the check wrote nothing";
      ++cases;
    }
  }
  EXPECT_EQ(cases, 56);
}

// Damage SQLite's own check finds: an entry missing from a key's index, and
// keys built for another layout.
TEST(Check, FindsWhatTheEnginesOwnCheckFinds) {
  {
    Copy desk;
    const std::string f = desk.file(decl::FED_LOG);
    const std::string index = "CREATE INDEX records_k0 ON records(k0, recno)";
    ASSERT_EQ(sqlite_file::value(f, "SELECT sql FROM sqlite_schema WHERE name = 'records_k0'"), index);
    // The index made anew without record 6, then said to be the whole one.
    ASSERT_EQ(sqlite_file::exec(f, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = '" + index +
                                       " WHERE recno <> 6' WHERE name = 'records_k0'"),
              "");
    ASSERT_EQ(sqlite_file::exec(f, "REINDEX records_k0"), "");
    ASSERT_EQ(sqlite_file::exec(f, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = '" + index +
                                       "' WHERE name = 'records_k0'"),
              "");
    const Ran r = tagomatic_in(desk.dir.str(), "", {"check"});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = lines_of(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "FED_LOG.DAT, record 6: row 6 missing from the key LOG:REC_NUM_KEY"),
              lines.end())
        << r.out;
  }
  {
    Copy desk;
    ASSERT_EQ(sqlite_file::exec(desk.file(decl::FED_MAIL), "UPDATE meta SET keys = 'S@0+1UO;'"), "");
    const Ran r = tagomatic_in(desk.dir.str(), "", {"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.out).front(),
              "FED_MAIL.DAT: KEY FILE MUST BE REBUILT (tagomatic rebuilds the keys at its "
              "next start)")
        << r.out;
  }
  {
    // One enciphered file whose check value is another file's: the password
    // opens the other one, so this one's metadata is damaged.
    Copy desk;
    const std::string other =
        sqlite_file::value(desk.file(decl::FED_TO), "SELECT hex(check_value) FROM meta");
    ASSERT_EQ(sqlite_file::exec(desk.file(decl::FED_CTL), "UPDATE meta SET check_value = x'" + other + "'"),
              "");
    const Ran r = tagomatic_in(desk.dir.str(), "", {"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        lines_of(r.out).front(),
        "FED_CTL.DAT: its key check does not open under the owner password the other enciphered file opens "
        "under: its key metadata is damaged")
        << r.out;
  }
}

TEST(Check, CannotRunWhereThereAreNoDataFiles) {
  TempDir empty;
  const Ran r = tagomatic_in(empty.str(), "", {"check"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "tagomatic: check: no data files here: not a working directory of tagomatic; nothing was checked\n");
}

} // namespace

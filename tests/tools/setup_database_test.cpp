// tagomatic-setup --database URL [--copy DIR]: a database prepared with the
// seven files and the delivered records; the files of a directory moved in
// with their record numbers; what it refuses, changing nothing.
#include "data/delivered.h"
#include "data/files.h"
#include "fixtures/env.h"
#include "fixtures/harness.h"
#include "fixtures/process.h"
#include "fixtures/records.h"
#include "fixtures/sqlite_file.h"
#include "fixtures/store_place.h"
#include "platform/secrets/owner_setting.h"
#include "platform/store/database_setting.h"
#include "platform/text/field.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const FileDecl* const kSeven[] = {&decl::FED_FROM, &decl::FED_MAIL, &decl::FED_TO, &decl::FED_CTL,
                                  &decl::PRINTCTL, &decl::FED_LOG,  &decl::COLOR};

struct SetupDatabase : testing::Test {
  EnvVar pw{"TAGOMATIC_OWNER_PASSWORD", kTestOwnerPassword};
  TempDir dir;
  std::string url;
  void SetUp() override {
    TAGO_NEED_PG();
    url = pg_test::server().new_database();
  }
  // Every record of a file by number: number -> image.
  static std::map<int32_t, std::string> records(FileService& s, const FileDecl& d) {
    std::map<int32_t, std::string> out;
    KeyedFile f(s, d);
    f.open();
    if (s.err().failed()) {
      ADD_FAILURE() << d.name << ": " << s.err().text << " " << s.err().detail;
      return out;
    }
    const int64_t n = f.records();
    std::vector<char> buf(size_t(d.reclen));
    for (int32_t r = 1; int64_t(out.size()) < n && r < 100000; ++r) {
      f.get(r, buf.data());
      if (!s.err().failed()) out[r] = std::string(buf.data(), buf.size());
    }
    return out;
  }
};

TEST_F(SetupDatabase, PreparesTheSevenFilesWithTheDeliveredRecords) {
  Ran r = run_process({kSetup, "--database", url});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Files database(dir.str(), url);
  for (const FileDecl* d : kSeven) {
    KeyedFile f(database.svc, *d);
    f.open();
    EXPECT_EQ(database.err.code, 0) << d->name << ": " << database.err.text << " " << database.err.detail;
  }
  auto ctl = records(database.svc, decl::FED_CTL);
  ASSERT_EQ(ctl.size(), 1u);
  CtlRecord want = delivered_options(0);
  CtlRecord got;
  std::memcpy(&got, ctl[1].data(), sizeof got);
  EXPECT_EQ(pic::get(got.AIRBILL, 11), pic::get(want.AIRBILL, 11));
  EXPECT_EQ(records(database.svc, decl::PRINTCTL).size(), delivered_printers().size());
  EXPECT_TRUE(records(database.svc, decl::FED_TO).empty());

  // Again: everything is there, left as it is.
  Ran again = run_process({kSetup, "--database", url});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("FED_CTL.DAT is there already: left as it is"), std::string::npos) << again.out;
  EXPECT_EQ(records(database.svc, decl::FED_CTL), ctl);
}

TEST_F(SetupDatabase, CopyMovesTheFilesWithTheirRecordNumbers) {
  ASSERT_EQ(run_process({kSetup, dir.path.string()}).status, 0);
  std::map<std::string, std::map<int32_t, std::string>> before;
  {
    Files files(dir.str());
    FileService& src = files.svc;
    ErrorState& e = files.err;
    KeyedFile to(src, decl::FED_TO), log(src, decl::FED_LOG);
    to.open();
    log.create();
    log.open();
    for (int i = 1; i <= 6; ++i) {
      RecRecord r = recipient(i, "Name " + std::to_string(i));
      set(r.PAYMENT_LINE, "4111111111111111");
      to.add(&r);
      LogRecord l = log_entry(i);
      log.add(&l);
    }
    for (int32_t gone : {2, 5}) { // numbers left unused by deleted records
      RecRecord r;
      to.get(gone, &r);
      to.del();
    }
    ASSERT_EQ(e.code, 0) << e.text;
    to.close();
    log.close();
    for (const FileDecl* d : kSeven)
      if (std::filesystem::exists(dir.file(d->name))) before[d->name] = records(src, *d);
  }
  Ran r = run_process({kSetup, "--copy", dir.path.string(), "--database", url});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("FED_TO.DAT: 4 records copied"), std::string::npos) << r.out;
  Files database(dir.str(), url);
  for (const FileDecl* d : kSeven)
    EXPECT_EQ(records(database.svc, *d), before[d->name]) << d->name;
  EXPECT_EQ(pg_test::value(url,
                           "SELECT count(*) FROM tagomatic.\"FED_TO.DAT\" WHERE position('4111'::bytea in "
                           "image) > 0"),
            "0")
      << "card numbers stay enciphered";

  // A database that holds data is never copied into.
  Ran twice = run_process({kSetup, "--database", url, "--copy", dir.path.string()});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("already holds data (FED_CTL.DAT: 1 record)"), std::string::npos) << twice.err;
  for (const FileDecl* d : kSeven)
    EXPECT_EQ(records(database.svc, *d), before[d->name]) << d->name;
}

// A copy keeps each enciphered file's key recipe: files made under the
// setup's random secret stay keyed by the hash, and files made under a
// chosen password stay stretched even where the copy runs with the setup's
// random secret set, so that every station that opened the directory's files
// opens the database's (a chosen password never opens a hashed file).
TEST_F(SetupDatabase, CopyKeepsTheKeyRecipeOfTheFiles) {
  const struct {
    const char* what;
    bool made_random; // the directory's files made under the setup's random secret
    const char* tag;  // of their recipes, in hex
  } cases[] = {{"made under the setup's random secret", true, "62"},
               {"made under a chosen password", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir config, from;
    const std::string db = pg_test::server().new_database();
    EnvVar xdg("XDG_CONFIG_HOME", config.path.string());
    const std::string owner = config.file("tagomatic/owner");
    std::string password = kTestOwnerPassword;
    if (c.made_random) {
      EnvVar no_pw("TAGOMATIC_OWNER_PASSWORD", std::nullopt);
      ASSERT_EQ(run_process({kSetup, from.path.string()}).status, 0);
      password = read_owner_setting().password;
    } else {
      ASSERT_EQ(run_process({kSetup, from.path.string()}).status, 0); // under the variable
      // The copy finds the same password as the setup's random secret.
      std::filesystem::create_directories(config.file("tagomatic"));
      write_file(owner, owner_file_text(password));
      chmod(owner.c_str(), 0600);
    }
    std::string in_dir;
    for (const char* name : {"FED_CTL.DAT", "FED_TO.DAT"}) {
      const std::string r = sqlite_file::value(from.file(name), "SELECT lower(hex(salt)) FROM meta");
      EXPECT_EQ(r.size(), std::strlen(c.tag) + 32) << name << " " << r;
      EXPECT_EQ(r.substr(0, std::strlen(c.tag)), c.tag) << name;
      in_dir += (in_dir.empty() ? "" : ",") + r;
    }
    EnvVar no_pw("TAGOMATIC_OWNER_PASSWORD", std::nullopt);
    ASSERT_EQ(read_owner_setting().made, OwnerSecret::Random);
    Ran r = run_process({kSetup, "--copy", from.path.string(), "--database", db});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pg_test::value(db, "SELECT string_agg(encode(salt, 'hex'), ',' ORDER BY name) FROM "
                                 "tagomatic.files WHERE salt IS NOT NULL"),
              in_dir);
    // A station whose password a person set (the variable) opens them as it
    // opened the directory's, or not at all.
    Files chosen(from.str(), db, password);
    chosen.db.fed_ctl.open();
    EXPECT_EQ(chosen.err.code, c.made_random ? err::WrongOwnerPassword : 0) << chosen.err.text;
    Files random(from.str(), db, password);
    random.svc.set_owner_password(password, OwnerSecret::Random);
    random.db.fed_ctl.open();
    EXPECT_EQ(random.err.code, 0) << random.err.text;
  }
}

// Refused, with the reason on one line and nothing changed.
TEST_F(SetupDatabase, RefusalsChangeNothing) {
  ASSERT_EQ(run_process({kSetup, dir.path.string()}).status, 0);
  const std::string other = pg_test::server().new_database();
  ASSERT_EQ(pg_test::exec(other, "CREATE TABLE invoices (n int)"), "");
  TempDir empty;
  const std::string with_password = "postgresql://tago:s3cret@/x?host=/nowhere";
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--database", with_password}, 2, "the URL holds a password"},
      {{"--database", "postgresql://x/y?nonsense=1"}, 2, "cannot read the connection string"},
      {{"--database"}, 2, "Usage:"},
      {{"--copy", dir.path.string()}, 2, "Usage:"},
      {{"--database", url, "--database", url}, 2, "Usage:"},
      {{"--database", other}, 1, "holds tables of another program (public.invoices)"},
      {{"--database", other, "--copy", dir.path.string()}, 1, "holds tables of another program"},
      {{"--database", url, "--copy", empty.path.string()}, 1, "holds no FED_CTL.DAT"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kSetup};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Ran r = run_process(argv);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
  }
  EXPECT_EQ(pg_test::value(other, "SELECT count(*) FROM pg_namespace WHERE nspname = 'tagomatic'"), "0");
  EXPECT_EQ(pg_test::value(url, "SELECT count(*) FROM pg_namespace WHERE nspname = 'tagomatic'"), "1")
      << "prepared, but no file copied into it";
  EXPECT_EQ(pg_test::value(url, "SELECT count(*) FROM tagomatic.files"), "0");

  // A station that has the directory's files open: they might change.
  Files station(dir.str());
  station.db.fed_ctl.open();
  ASSERT_EQ(station.err.code, 0);
  Ran r = run_process({kSetup, "--database", url, "--copy", dir.path.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is open at a station: end the program at every station first"), std::string::npos)
      << r.err;
  EXPECT_EQ(pg_test::value(url, "SELECT count(*) FROM tagomatic.files"), "0");
}

// A database (or the directory to copy) enciphered under an owner password
// that is not set here: no new password is made, nothing is changed.
TEST_F(SetupDatabase, EncipheredFilesWithoutTheirPasswordAreLeftAlone) {
  ASSERT_EQ(run_process({kSetup, "--database", url}).status, 0);
  ASSERT_EQ(run_process({kSetup, dir.path.string()}).status, 0);
  const std::string empty_db = pg_test::server().new_database();
  const std::string files_before = pg_test::value(
      url, "SELECT string_agg(name || ':' || md5(coalesce(check_value, '')), ',' ORDER BY name) FROM "
           "tagomatic.files");
  TempDir config;
  EnvVar xdg("XDG_CONFIG_HOME", config.path.string());
  EnvVar no_pw("TAGOMATIC_OWNER_PASSWORD", std::nullopt);
  const std::string owner = config.file("tagomatic/owner");
  const std::string where = describe_database(url);
  const std::string how = " enciphered with an owner password that is not set here; set the password they "
                          "were made with in TAGOMATIC_OWNER_PASSWORD or as the first line of " +
                          owner + " (chmod 600 " + owner +
                          "), then run tagomatic-setup again; nothing was changed\n";
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--database", url}, "FED_CTL.DAT in " + where + " and FED_TO.DAT in " + where + " are"},
      {{"--database", empty_db, "--copy", dir.path.string()},
       dir.file("FED_CTL.DAT") + " and " + dir.file("FED_TO.DAT") + " are"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kSetup};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Ran r = run_process(argv);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, "tagomatic-setup: " + c.says + how);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(owner)) << "no new password";
  }
  EXPECT_EQ(pg_test::value(url, "SELECT string_agg(name || ':' || md5(coalesce(check_value, '')), ',' ORDER "
                                "BY name) FROM tagomatic.files"),
            files_before);
  EXPECT_EQ(pg_test::value(empty_db, "SELECT count(*) FROM pg_namespace WHERE nspname = 'tagomatic'"), "0")
      << "not even prepared";
}

// Another --copy into the same empty database, its change not yet
// committed (played here by a station of the test's own): this copy finds the
// database empty, waits at its first record for the other change, and once
// that is committed says that the database holds data, copying nothing.
TEST_F(SetupDatabase, ACopyThatLosesTheRaceSaysTheDatabaseHoldsData) {
  ASSERT_EQ(run_process({kSetup, dir.path.string()}).status, 0);
  Files other(dir.str(), url);
  other.svc.prepare();
  std::vector<std::unique_ptr<KeyedFile>> open;
  for (const FileDecl* d : kSeven) {
    open.push_back(std::make_unique<KeyedFile>(other.svc, *d));
    open.back()->create();
    open.back()->open();
    ASSERT_EQ(other.err.code, 0) << d->name << ": " << other.err.text << " " << other.err.detail;
  }
  KeyedFile& ctl = *open[3];
  ASSERT_STREQ(ctl.decl().name, decl::FED_CTL.name);
  other.svc.begin();
  const CtlRecord theirs = delivered_options(0);
  ctl.add(&theirs);
  ASSERT_EQ(other.err.code, 0) << other.err.text;

  Ran r;
  std::atomic<bool> ended{false};
  std::thread copy([&] {
    r = run_process({kSetup, "--copy", dir.path.string(), "--database", url});
    ended = true;
  });
  // The copy's own sign that it waits for the other change.
  const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = '" +
                              pg_test::database_of(url) + "' AND wait_event_type = 'Lock'";
  while (!ended && pg_test::value(url, waiting) == "0")
    std::this_thread::yield();
  EXPECT_FALSE(ended) << "the copy never waited: " << r.err;
  other.svc.commit();
  ASSERT_EQ(other.err.code, 0) << other.err.text;
  copy.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tagomatic-setup: " + describe_database(url) +
                       " already holds data (FED_CTL.DAT: 1 record); --copy fills an empty database only: "
                       "nothing was copied\n");
  open.clear();
  for (const FileDecl* d : kSeven)
    EXPECT_EQ(records(other.svc, *d).size(), d == &decl::FED_CTL ? 1u : 0u) << d->name;
  EXPECT_EQ(records(other.svc, decl::FED_CTL)[1],
            std::string(reinterpret_cast<const char*>(&theirs), sizeof theirs));
}

// Two copies of two directories into one empty database at once, again and
// again: one copies, the other says that the database holds data (however
// their steps fall), and the database holds one directory's files.
TEST_F(SetupDatabase, TwoCopiesAtOnceOneCopiesTheOtherIsRefused) {
  TempDir dir2;
  ASSERT_EQ(run_process({kSetup, dir.path.string()}).status, 0);
  ASSERT_EQ(run_process({kSetup, dir2.path.string()}).status, 0);
  std::map<int32_t, std::string> printers;
  {
    Files files(dir.str());
    printers = records(files.svc, decl::PRINTCTL);
  }
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::string db = pg_test::server().new_database();
    Ran a, b;
    std::thread ta([&] { a = run_process({kSetup, "--copy", dir.path.string(), "--database", db}); });
    std::thread tb([&] { b = run_process({kSetup, "--copy", dir2.path.string(), "--database", db}); });
    ta.join();
    tb.join();
    EXPECT_EQ(std::min(a.status, b.status), 0) << a.err << b.err;
    EXPECT_EQ(std::max(a.status, b.status), 1) << a.out << a.err << "----\n" << b.out << b.err;
    const Ran& loser = a.status == 0 ? b : a;
    EXPECT_NE(loser.err.find("already holds data"), std::string::npos) << loser.err;
    EXPECT_EQ(loser.err.find("DUPLICATE"), std::string::npos) << loser.err;
    Files database(dir.str(), db);
    EXPECT_EQ(records(database.svc, decl::PRINTCTL), printers);
    EXPECT_EQ(records(database.svc, decl::FED_CTL).size(), 1u);
  }
}

} // namespace

// What only the PostgreSQL store has: connection strings, a server that
// refuses or goes away, a database that is not ours. (The keyed-file cases
// run on it as on SQLite: keyed_file_test.cpp.)
#include "platform/store/keyed_file.h"
#include "platform/store/pg_engine.h"

#include "fixtures/env.h"
#include "fixtures/store_place.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

#pragma pack(push, 1)
struct Rec {
  int32_t num;
  char name[10];
};
#pragma pack(pop)

const FileDecl Decl{"T.DAT", sizeof(Rec), {{"T:NUM", FieldType::Long, offsetof(Rec, num), 4, true, true}}};
const FileDecl Other{"U.DAT", sizeof(Rec), {{"U:NUM", FieldType::Long, offsetof(Rec, num), 4, true, true}}};
const FileDecl Sealed{.name = "S.DAT",
                      .reclen = sizeof(Rec),
                      .keys = {{.name = "S:NUM",
                                .type = FieldType::Long,
                                .offset = offsetof(Rec, num),
                                .width = 4,
                                .unique = true,
                                .omit_blank = true}},
                      .enciphered = true};

Rec rec(int32_t n) {
  Rec r;
  r.num = n;
  std::memset(r.name, ' ', sizeof r.name);
  return r;
}

// Ends, from outside, the server process of every station connected to the
// database (as an administrator would, or a network that drops), and waits
// until they are gone.
void cut_stations(const std::string& url) {
  const std::string ours = "FROM pg_stat_activity WHERE datname = current_database() AND application_name = "
                           "'tagomatic'";
  EXPECT_EQ(pg_test::exec(url, "SELECT pg_terminate_backend(pid) " + ours), "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pg_test::value(url, "SELECT count(*) " + ours) != "0" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct PgStore : testing::Test {
  TempDir dir;
  std::string url;
  ErrorState err;
  std::unique_ptr<FileService> svc;

  void SetUp() override {
    TAGO_NEED_PG();
    url = database_for(StoreKind::Postgres);
    svc = std::make_unique<FileService>(err, dir.path.string(), url);
  }
  void make(const FileDecl& d) {
    KeyedFile f(*svc, d);
    f.create();
    ASSERT_EQ(err.code, 0) << err.text << " " << err.detail;
  }
  int64_t count_from_outside(const char* table) {
    return std::stoll(pg_test::value(url, std::string("SELECT count(*) FROM tagomatic.\"") + table + "\""));
  }
};

// Connection strings that cannot work: the error says which kind of trouble
// (no connection, the login refused), the detail names the database and
// gives libpq's reason, and no password is ever repeated.
TEST_F(PgStore, ConnectionsThatCannotBeMade) {
  const std::string host = url.substr(url.find("?host=") + 6, url.find('&') - url.find("?host=") - 6);
  const struct {
    std::string conninfo;
    int code;
    const char* reason; // in the detail
  } cases[] = {
      {"postgresql://u:s3cret@/db?bogus=1", err::NoConnection, "cannot read the connection string"},
      {"postgresql://u:s3cret%zz@/db", err::NoConnection, "cannot read the connection string"},
      {"host=" + host + " password=s3cret user", err::NoConnection, "cannot read the connection string"},
      {"host=" + host + " dbname=postgres user=nobody_here password=s3cret", err::AccessDenied,
       "role \"nobody_here\" does not exist"},
      {"host=" + dir.path.string() + " dbname=tagomatic password=s3cret", err::NoConnection, "No such file"},
      {"host=" + host + " dbname=no_such_db user=tago password=s3cret", err::NoConnection, "does not exist"},
  };
  for (const auto& c : cases) {
    ErrorState e;
    FileService s(e, dir.path.string(), c.conninfo);
    KeyedFile f(s, Decl);
    f.open();
    EXPECT_EQ(e.code, c.code) << c.conninfo << ": " << e.detail;
    EXPECT_NE(e.detail.find(c.reason), std::string::npos) << e.detail;
    EXPECT_EQ(e.detail.find("s3cret"), std::string::npos) << e.detail;
    EXPECT_EQ(e.text.find("s3cret"), std::string::npos);
  }
}

// A login by password, as at a real site: without the password the server
// refuses it (ACCESS DENIED, libpq's reason below); libpq's password file
// (PGPASSFILE) and a service file (PGSERVICEFILE, service=NAME) work as for
// every PostgreSQL client, and the password never shows.
TEST_F(PgStore, PasswordFileAndServiceFile) {
  pg_test::Server& server = pg_test::server();
  make(Decl);
  ASSERT_EQ(pg_test::exec(url,
                          "CREATE ROLE desk LOGIN PASSWORD 's3cret'; GRANT ALL ON SCHEMA tagomatic TO desk; "
                          "GRANT ALL ON ALL TABLES IN SCHEMA tagomatic TO desk"),
            "");
  {
    const std::string hba = server.data_dir() + "/pg_hba.conf";
    const std::string rest = read_file(hba);
    write_file(hba, "local all desk scram-sha-256\n" + rest);
    ASSERT_EQ(pg_test::exec(url, "SELECT pg_reload_conf()"), "");
  }
  const std::string db = url.substr(url.find("///") + 3, url.find('?') - url.find("///") - 3);
  const std::string as_desk = "host=" + server.socket_dir() + " dbname=" + db + " user=desk";
  TempDir conf;
  const std::string pass = conf.file("pgpass"), services = conf.file("services");
  write_file(pass, "*:*:*:desk:s3cret\n");
  chmod(pass.c_str(), 0600);
  write_file(services, "[shipping]\nhost=" + server.socket_dir() + "\ndbname=" + db + "\nuser=desk\n");
  const struct {
    std::string conninfo;
    bool with_file;
    int code;
    const char* reason;
  } cases[] = {
      {as_desk, false, err::AccessDenied, "no password supplied"},
      {as_desk + " password=wrong", false, err::AccessDenied,
       "password authentication failed for user \"desk\""},
      {as_desk, true, 0, ""},
      {"service=shipping", true, 0, ""},
  };
  for (const auto& c : cases) {
    EnvVar pgpass{"PGPASSFILE", c.with_file ? std::optional<std::string>(pass) : conf.file("none")};
    EnvVar pgservice{"PGSERVICEFILE", services};
    ErrorState e;
    FileService s(e, dir.path.string(), c.conninfo);
    KeyedFile f(s, Decl);
    f.open();
    EXPECT_EQ(e.code, c.code) << c.conninfo << ": " << e.detail;
    EXPECT_NE(e.detail.find(c.reason), std::string::npos) << e.detail;
    EXPECT_EQ(e.detail.find("s3cret"), std::string::npos);
    if (c.code == 0) {
      Rec r = rec(int32_t(f.records()) + 1);
      f.add(&r);
      EXPECT_EQ(e.code, 0) << e.text << " " << e.detail;
    }
  }
}

// A database the set-up has not prepared: nothing is opened or made there,
// and the detail says what to do.
TEST_F(PgStore, UnpreparedDatabaseIsNotWrittenTo) {
  const std::string bare = pg_test::server().new_database();
  ErrorState e;
  FileService s(e, dir.path.string(), bare);
  KeyedFile f(s, Decl);
  f.open();
  EXPECT_EQ(e.code, err::InvalidDataFile);
  EXPECT_NE(e.detail.find("no Tagomatic files here; prepare it with tagomatic-setup --database"),
            std::string::npos)
      << e.detail;
  f.create();
  EXPECT_EQ(e.code, err::InvalidDataFile);
  EXPECT_EQ(pg_test::value(bare, "SELECT count(*) FROM pg_namespace WHERE nspname = 'tagomatic'"), "0");
}

// Another program's tables, or Tagomatic files of another layout: prepare()
// refuses and changes nothing; a table the catalog does not list is never
// taken for a file (nor replaced).
TEST_F(PgStore, DatabasesHoldingWhatIsNotOurs) {
  const struct {
    const char* sql;
    const char* says;
  } cases[] = {
      {"CREATE TABLE customers (id int); INSERT INTO customers VALUES (1)",
       "holds tables of another program (public.customers); name a database of its own"},
      {"CREATE SCHEMA tagomatic; CREATE TABLE tagomatic.files (name text, format int)",
       "holds Tagomatic files of another layout"},
  };
  for (const auto& c : cases) {
    const std::string db = pg_test::server().new_database();
    ASSERT_EQ(pg_test::exec(db, c.sql), "");
    const std::string before = pg_test::value(db, "SELECT count(*) FROM pg_class");
    ErrorState e;
    FileService s(e, dir.path.string(), db);
    s.prepare();
    EXPECT_EQ(e.code, err::InvalidDataFile) << c.sql;
    EXPECT_NE(e.detail.find(c.says), std::string::npos) << e.detail;
    EXPECT_EQ(pg_test::value(db, "SELECT count(*) FROM pg_class"), before) << "nothing made";
    KeyedFile f(s, Decl);
    f.open();
    EXPECT_EQ(e.code, err::InvalidDataFile) << c.sql;
  }
  // In a prepared database, a table of a file's name that is not listed.
  ASSERT_EQ(pg_test::exec(
                url, "CREATE TABLE tagomatic.\"T.DAT\" (x int); INSERT INTO tagomatic.\"T.DAT\" VALUES (7)"),
            "");
  KeyedFile f(*svc, Decl);
  f.open();
  EXPECT_EQ(err.code, err::InvalidDataFile);
  EXPECT_EQ(pg_test::value(url, "SELECT x FROM tagomatic.\"T.DAT\""), "7");
  // A file of an older layout in the catalog.
  make(Other);
  ASSERT_EQ(pg_test::exec(url, "UPDATE tagomatic.files SET format = 0 WHERE name = 'U.DAT'"), "");
  KeyedFile u(*svc, Other);
  u.open();
  EXPECT_EQ(err.code, err::InvalidDataFile);
  svc->prepare();
  EXPECT_EQ(err.code, err::InvalidDataFile);
  EXPECT_NE(err.detail.find("another layout"), std::string::npos);
}

// The connection lost between two operations (the server's process ended,
// the server restarted): the next operation reaches the server again and
// the open files are still open there (another station cannot rebuild them).
TEST_F(PgStore, NextOperationReconnects) {
  make(Decl);
  KeyedFile f(*svc, Decl);
  f.open();
  Rec r = rec(1);
  f.add(&r);
  for (int round = 0; round < 2; ++round) {
    if (round == 0)
      cut_stations(url);
    else
      pg_test::server().restart();
    r = rec(2 + round);
    f.add(&r);
    EXPECT_EQ(err.code, 0) << round << ": " << err.text << " " << err.detail;
    EXPECT_EQ(f.records(), 2 + round);
    ErrorState e2;
    FileService other(e2, dir.path.string(), url);
    KeyedFile g(other, Decl);
    g.build();
    EXPECT_EQ(e2.code, err::ExclusiveRequired) << "still open here";
  }
}

// The connection lost in the middle of a change across files: that
// operation fails naming the database and the server's reason, the rest of
// the change fails with it, nothing of it is kept; the next one reconnects.
TEST_F(PgStore, LostInAChangeKeepsNothing) {
  make(Decl);
  make(Other);
  KeyedFile t(*svc, Decl), u(*svc, Other);
  t.open();
  u.open();
  Rec r = rec(1);
  svc->begin();
  t.add(&r);
  u.add(&r);
  ASSERT_EQ(err.code, 0);
  cut_stations(url);
  r = rec(2);
  t.add(&r);
  EXPECT_EQ(err.code, err::NoConnection);
  EXPECT_EQ(err.text, "NO DATABASE CONNECTION");
  const std::string name = url.substr(url.find("///") + 3, url.find('?') - url.find("///") - 3);
  EXPECT_EQ(err.detail.find(name), 0u) << err.detail;
  EXPECT_NE(err.detail.find("terminating connection"), std::string::npos) << err.detail;
  u.add(&r);
  EXPECT_EQ(err.code, err::NoConnection) << "the change has failed";
  svc->commit();
  EXPECT_EQ(err.code, err::NoConnection);
  EXPECT_EQ(count_from_outside("T.DAT"), 0);
  EXPECT_EQ(count_from_outside("U.DAT"), 0);
  t.add(&r);
  EXPECT_EQ(err.code, 0) << err.detail;
  EXPECT_EQ(count_from_outside("T.DAT"), 1);
}

// The connection lost between the runs of a change that adds in runs (an
// import), on a sealed file: the next run fails as an add would, and
// nothing of the change is kept, the run that went in before included.
TEST_F(PgStore, LostBetweenRunsKeepsNothing) {
  svc->set_owner_password("correct horse");
  make(Sealed);
  KeyedFile f(*svc, Sealed);
  f.open();
  std::vector<Rec> run;
  for (int32_t n = 1; n <= 1000; ++n)
    run.push_back(rec(n));
  svc->begin();
  int added = 0;
  f.add_run(run.data(), 500, added);
  ASSERT_EQ(err.code, 0) << err.detail;
  EXPECT_EQ(added, 500);
  cut_stations(url);
  f.add_run(run.data() + 500, 500, added);
  EXPECT_EQ(err.code, err::NoConnection);
  EXPECT_EQ(added, 0);
  svc->commit();
  EXPECT_EQ(err.code, err::NoConnection);
  EXPECT_EQ(count_from_outside("S.DAT"), 0);
}

// A new record is numbered from the end of the table's number index,
// whatever the statistics say. Statistics taken while a long change adds
// to a file (by autovacuum, as the other stations' changes prompt it) count
// only what was committed: the table looks nearly empty, and an aggregate
// over it would be planned as a walk through a whole index, for every add.
// The station's own count of the index entries its change has read tells
// which: a few per add, not thousands.
TEST_F(PgStore, NextNumberIsReadFromTheEndWhateverTheStatistics) {
  svc->set_owner_password("correct horse");
  make(Sealed);
  KeyedFile f(*svc, Sealed);
  f.open();
  Rec r = rec(1);
  f.add(&r);
  svc->begin();
  for (int32_t n = 2; n <= 3000; ++n) {
    r = rec(n);
    f.add(&r);
  }
  ASSERT_EQ(err.code, 0) << err.text << " " << err.detail;
  EXPECT_EQ(pg_test::exec(url, "ANALYZE tagomatic.\"S.DAT\""), "");
  EXPECT_EQ(pg_test::value(url, "SELECT reltuples FROM pg_class WHERE oid = 'tagomatic.\"S.DAT\"'::regclass"),
            "1");
  r = rec(3001);
  f.add(&r);
  auto& eng = static_cast<pg::Engine&>(svc->engine());
  auto entries_read = [&] {
    pg::Result res;
    EXPECT_TRUE(eng.run("SELECT COALESCE(sum(pg_stat_get_xact_tuples_returned(indexrelid)), 0)::bigint FROM "
                        "pg_index WHERE indrelid = 'tagomatic.\"S.DAT\"'::regclass",
                        {}, res));
    return res.rows() ? res.i64(0, 0) : -1;
  };
  const int64_t before = entries_read();
  constexpr int Adds = 20;
  for (int32_t n = 3002; n < 3002 + Adds; ++n) {
    r = rec(n);
    f.add(&r);
  }
  const int64_t read = entries_read() - before;
  svc->commit();
  EXPECT_EQ(err.code, 0) << err.text << " " << err.detail;
  EXPECT_EQ(f.records(), 3001 + Adds);
  EXPECT_LT(read, 10 * Adds) << "index entries read by " << Adds << " adds into 3,000 records";
}

} // namespace

// The two places the keyed files can be kept, for tests that run the same
// cases on both: SQLite files in a working directory, and a PostgreSQL
// database of the tests' private server (those cases are skipped, with the
// reason, where the server programs are missing).
#pragma once
#include "pg_server.h"
#include "platform/store/keyed_file.h"

#include <gtest/gtest.h>

#include <string>

enum class StoreKind { Sqlite, Postgres };

inline void PrintTo(StoreKind k, std::ostream* os) {
  *os << (k == StoreKind::Sqlite ? "SQLite" : "PostgreSQL");
}

inline std::string store_name(const testing::TestParamInfo<StoreKind>& i) {
  return i.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

// A new database of `server`, prepared for the files.
inline std::string prepared_database(pg_test::Server& server) {
  std::string url = server.new_database();
  ErrorState e;
  FileService s(e, "/", url);
  s.prepare();
  EXPECT_EQ(e.code, 0) << e.text << ": " << e.detail;
  return url;
}

// A new database of the tests' server, prepared for the files; "" for SQLite
// or when there is no server.
inline std::string database_for(StoreKind kind) {
  if (kind != StoreKind::Postgres || !pg_test::server().up()) return {};
  return prepared_database(pg_test::server());
}

// Where two stations work: on SQLite one working directory, on PostgreSQL
// one database and a working directory each.
struct StationPlaces {
  TempDir dir, dir2;
  const std::string url;
  explicit StationPlaces(StoreKind kind) : url(database_for(kind)) {}
  std::string first() const { return dir.str(); }
  std::string second() const { return url.empty() ? first() : dir2.str(); }
};

#define TAGO_NEED_STORE(kind)                                                                                \
  do {                                                                                                       \
    if ((kind) == StoreKind::Postgres) TAGO_NEED_PG();                                                       \
  } while (0)

#define TAGO_BOTH_STORES(suite)                                                                              \
  INSTANTIATE_TEST_SUITE_P(Stores, suite, testing::Values(StoreKind::Sqlite, StoreKind::Postgres), store_name)

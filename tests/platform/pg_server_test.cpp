// The tests' private PostgreSQL server: it starts, takes connections, makes
// databases and comes back after a restart.
#include "pg_server.h"

#include <gtest/gtest.h>

TEST(PgServer, StartsMakesDatabasesAndRestarts) {
  TAGO_NEED_PG();
  pg_test::Server& s = pg_test::server();
  std::string url = s.new_database();
  PGconn* c = PQconnectdb(url.c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  PGresult* r = PQexec(c, "SELECT 41 + 1");
  EXPECT_STREQ(PQgetvalue(r, 0, 0), "42");
  PQclear(r);
  s.restart();
  r = PQexec(c, "SELECT 1");
  EXPECT_NE(PQresultStatus(r), PGRES_TUPLES_OK); // the old connection is gone
  PQclear(r);
  PQreset(c);
  r = PQexec(c, "SELECT 1");
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
}

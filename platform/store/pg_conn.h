// One connection to a PostgreSQL server through libpq: made from a connection
// string by libpq's rules, checked before each use and made again when it was
// lost, statements prepared once per connection and run with bound
// parameters in binary, the server's failures turned into our codes.
// Included by the PostgreSQL engine's files and by the database setting
// (which reads connection strings by libpq's rules); it brings libpq-fe.h, so
// nothing outside platform/store/ includes it. libpq itself is loaded when
// first needed (pq_library.h).
#pragma once
#include "platform/store/pq_library.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pg {

// How long one statement waits for a lock that another session keeps (the
// session's lock_timeout): a short look, after which the engine may look
// again; and the SQLSTATE of a lock not had in time.
constexpr const char* LockLook = "100ms";
constexpr const char* LockNotAvailable = "55P03";

// Type OIDs of the parameters we send.
constexpr Oid Int8 = 20, Int4 = 23, Text = 25, Float8 = 701, Bytea = 17;

// One parameter of a statement, in binary (big-endian numbers, raw bytes).
struct Param {
  Oid type = Text;
  std::string bytes;
  bool null = false;
};
Param int8(int64_t v);
Param int4(int32_t v);
Param float8(double v);
Param bytea(std::string_view b);
Param text(std::string_view t);
Param null(Oid type);

// The rows of a statement, read in binary.
class Result {
public:
  Result() = default;
  ~Result() { reset(nullptr); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  void reset(PGresult* r) {
    if (r_) pq().PQclear(r_);
    r_ = r;
  }
  int rows() const { return r_ ? pq().PQntuples(r_) : 0; }
  bool is_null(int row, int col) const { return pq().PQgetisnull(r_, row, col) != 0; }
  std::string_view bytes(int row, int col) const {
    return {pq().PQgetvalue(r_, row, col), static_cast<std::size_t>(pq().PQgetlength(r_, row, col))};
  }
  // An integer column (int2, int4, int8) or a boolean (0 / 1).
  int64_t i64(int row, int col) const;
  double f64(int row, int col) const;
  // The columns of the rows, by name and type.
  int columns() const { return r_ ? pq().PQnfields(r_) : 0; }
  std::string column_name(int col) const { return pq().PQfname(r_, col); }
  Oid column_type(int col) const { return pq().PQftype(r_, col); }

private:
  PGresult* r_ = nullptr;
};

// Why the last statement or connection failed.
struct Failure {
  std::string sqlstate; // empty when libpq itself failed (no connection)
  std::string message;  // the server's or libpq's reason, its first line
  bool lost = false;    // the connection is gone
  bool login = false;   // the server refused the login
};

class Conn {
public:
  explicit Conn(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  const std::string& conninfo() const { return conninfo_; }
  ~Conn() { drop(); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Connected and, as far as can be told without waiting, still alive.
  // Reaches the server when it is not (false: failure() says why).
  bool reach();
  bool connected() const { return c_ != nullptr; }
  // Nothing left of the connection (after it was lost).
  void drop();
  // Connections made so far: a new one has none of the old one's statements
  // or session locks.
  int generation() const { return generation_; }
  int backend() const { return c_ ? pq().PQbackendPID(c_) : 0; }

  // Runs a statement with its parameters; false on failure.
  bool run(const std::string& sql, const std::vector<Param>& params, Result& out);
  bool run(const std::string& sql, const std::vector<Param>& params) {
    Result r;
    return run(sql, params, r);
  }
  // Runs statements without parameters or rows (schema, transactions).
  bool exec(const std::string& sql);
  // COPY ... FROM STDIN (FORMAT binary) with `data` as the whole stream.
  bool copy_in(const std::string& sql, const std::string& data);
  // The same in pieces: begun, each piece of the stream sent as it comes
  // (`sent` false when one did not go), ended.
  bool copy_begin(const std::string& sql);
  bool copy_send(std::string_view data);
  bool copy_end(bool sent);

  const Failure& failure() const { return failure_; }
  // The database as a person may see it: its name and where it is, never
  // the password ("tagomatic on db1:5432").
  std::string describe() const;

private:
  void failed(const PGresult* r);

  std::string conninfo_;
  PGconn* c_ = nullptr;
  mutable std::string described_; // of the last connection, for messages after it is lost
  int generation_ = 0;
  std::unordered_map<std::string, std::string> prepared_; // text -> name
  Failure failure_;
};

// Why a connection string cannot be read, without quoting any of it (it may
// hold a password); empty when libpq can read it.
std::string conninfo_problem(const std::string& conninfo);
// Does the string itself carry a password?
bool conninfo_has_password(const std::string& conninfo);
// The database named by a string, before connecting (see Conn::describe).
std::string describe_conninfo(const std::string& conninfo);

// A double-quoted identifier.
std::string ident(std::string_view name);

// The fields of a binary COPY stream; or, made by part(), rows only, a
// piece of one (so that several threads may each make some).
class CopyRows {
public:
  CopyRows();
  static CopyRows part();
  void row(int fields);
  void field(const Param& p);
  // What is made so far, as a piece of the stream; then none.
  std::string take();
  std::string finish();

private:
  std::string data_;
};

} // namespace pg

// SQLite statements and savepoints, and the error code of an SQLite result.
// Only the SQLite engine's files include this.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace sq {

// Our error code for an SQLite result code (extended or primary).
int code_of(int rc);

int exec(sqlite3* db, const std::string& sql);

// One use of a prepared statement. The statement is reset when the use ends,
// so that no read stays open between operations.
class Run {
public:
  explicit Run(sqlite3_stmt* s) : s_(s) {}
  ~Run() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void bind(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
  void bind_blob(int i, std::string_view b) {
    sqlite3_bind_blob(s_, i, b.empty() ? "" : b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  }
  void bind_text(int i, std::string_view t) {
    sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  void bind_null(int i) { sqlite3_bind_null(s_, i); }
  int step() { return sqlite3_step(s_); }
  int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
  bool is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  std::string_view blob(int col) const {
    const void* p = sqlite3_column_blob(s_, col);
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string_view();
  }
  std::string text(int col) const { return std::string(blob(col)); }

private:
  sqlite3_stmt* s_;
};

// A statement prepared for one operation only, finalized when it goes.
struct OwnedStmt {
  sqlite3_stmt* s = nullptr;
  int rc = SQLITE_OK;
  OwnedStmt(sqlite3* db, const std::string& sql) {
    rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  }
  ~OwnedStmt() { sqlite3_finalize(s); }
  OwnedStmt(const OwnedStmt&) = delete;
  OwnedStmt& operator=(const OwnedStmt&) = delete;
};

// Runs a few statements as one change: rolled back unless released.
class Savepoint {
public:
  explicit Savepoint(sqlite3* db) : db_(db) { open_ = exec(db_, "SAVEPOINT kf") == SQLITE_OK; }
  ~Savepoint() {
    if (open_) {
      exec(db_, "ROLLBACK TO kf");
      exec(db_, "RELEASE kf");
    }
  }
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  int release() {
    int rc = exec(db_, "RELEASE kf");
    if (rc == SQLITE_OK) open_ = false;
    return rc;
  }

private:
  sqlite3* db_;
  bool open_ = false;
};

// A file URI for `path` with the access `mode` ("rw", "rwc").
std::string uri(const std::string& path, const char* mode);

} // namespace sq

/*
 * Translates SQLite results into the store's error codes and prepares text for SQLite calls.
 */
#include "platform/store/sqlite_stmt.h"

#include "platform/base/errors.h"

#include <cctype>

namespace sq {

// The extended codes are tested first, because the mask below keeps only the primary code: 517
// (SQLITE_BUSY_SNAPSHOT) becomes 5, SQLITE_BUSY. Other constraint failures end as InvalidDataFile.
int code_of(int rc) {
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) return err::DuplicateKey;
  // SQLite refuses to write a file whose name no longer leads to it.
  if (rc == SQLITE_READONLY_DBMOVED) return err::FileRemoved;
  switch (rc & 0xff) {
  case SQLITE_OK:
  case SQLITE_ROW:
  case SQLITE_DONE: return err::None;
  case SQLITE_BUSY:
  case SQLITE_LOCKED: return err::FileAlreadyLocked;
  case SQLITE_NOMEM: return err::InsufficientMemory;
  case SQLITE_READONLY:
  case SQLITE_PERM:
  case SQLITE_AUTH:
  case SQLITE_CANTOPEN: return err::AccessDenied;
  case SQLITE_FULL: return err::DiskFull;
  case SQLITE_IOERR: return err::IoError;
  default: return err::InvalidDataFile;
  }
}

int exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// Escapes other bytes as % and two hex digits, so a space becomes %20 and a ? in the path becomes
// %3F instead of starting the query part.
std::string uri(const std::string& path, const char* mode) {
  static const char* hex = "0123456789ABCDEF";
  std::string u = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      u += static_cast<char>(c);
    } else {
      u += '%';
      u += hex[c >> 4];
      u += hex[c & 15];
    }
  }
  return u + "?mode=" + mode;
}

} // namespace sq

/*
 * Defines the tables and indexes of a data file and checks that an attached database matches its
 * declaration. The same text builders serve for creating and for checking, so their exact output
 * is part of the file format. Checking takes three steps: read_meta() loads the single meta row,
 * check_layout() decides whether this is the declared file at all, and check_keys() whether its
 * key structures fit or must be rebuilt.
 */
#include "platform/store/sqlite_schema.h"

#include "platform/base/errors.h"

#include <set>

namespace sq {

void bind_entry(Run& r, int i, const KeyDecl& k, const Value& v) {
  if (k.omit_blank && keyval::is_blank(v))
    r.bind_null(i);
  else if (v.number)
    r.bind(i, v.n);
  else
    r.bind_blob(i, v.bytes);
}

// Unlike bind_entry() this never gives NULL. It serves comparisons, where = NULL would match
// nothing.
void bind_value(Run& r, int i, const Value& v) {
  if (v.number)
    r.bind(i, v.n);
  else
    r.bind_blob(i, v.bytes);
}

// The declared type decides, not the stored one: a NULL number reads as 0, so callers that care
// must test for NULL themselves.
Value column_value(const Run& r, int col, const KeyDecl& k) {
  Value v;
  if (is_number_type(k.type))
    v = {true, r.i64(col), {}};
  else
    v.bytes = std::string(r.blob(col));
  return v;
}

std::string col(int i) { return "k" + std::to_string(i); }

std::string reserve_sql(const std::string& schema) { return "PRAGMA " + schema + ".incremental_vacuum"; }

// A unique, omit-blank key 0 gives CREATE UNIQUE INDEX records_k0 ON records(k0) WHERE k0 IS NOT
// NULL. check_keys() compares this text literally, so even a changed space makes existing files
// report MustRebuild. recno stays out of a unique index, as it would make equal values distinct.
std::string index_sql(const FileDecl& d, int i, const std::string& schema) {
  const KeyDecl& k = d.keys[static_cast<std::size_t>(i)];
  std::string c = col(i);
  std::string s = k.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  s += (schema.empty() ? "" : schema + ".") + "records_" + c + " ON records(" + c;
  s += k.unique ? ")" : ", recno)";
  if (k.omit_blank) s += " WHERE " + c + " IS NOT NULL";
  return s;
}

// AUTOINCREMENT keeps the numbers of deleted records from being given again and maintains the
// sqlite_sequence table that the store reads for its next number.
std::string records_sql(const FileDecl& d, const std::string& schema, const std::string& table) {
  std::string s = "CREATE TABLE " + schema + "." + table +
                  "(recno INTEGER PRIMARY KEY AUTOINCREMENT, image BLOB NOT NULL";
  for (std::size_t i = 0; i < d.keys.size(); ++i)
    s += ", " + col(static_cast<int>(i)) + (is_number_type(d.keys[i].type) ? " INTEGER" : " BLOB");
  return s + ")";
}

// The primary key allows one hold per record, and the store's ON CONFLICT(recno) depends on it.
std::string holds_sql(const std::string& schema, bool if_not_exists) {
  return std::string("CREATE TABLE ") + (if_not_exists ? "IF NOT EXISTS " : "") + schema +
         ".holds(recno INTEGER PRIMARY KEY, station TEXT NOT NULL, since INTEGER NOT NULL, hash BLOB NOT "
         "NULL)";
}

std::string meta_sql(const std::string& schema) {
  return "CREATE TABLE " + schema +
         ".meta(format INTEGER NOT NULL, name TEXT NOT NULL, reclen INTEGER NOT NULL, keys TEXT NOT NULL,"
         " salt BLOB, check_value BLOB)";
}

int read_meta(sqlite3* db, const std::string& alias, Meta& m) {
  OwnedStmt st(db, "SELECT format, name, reclen, keys, salt, check_value FROM " + alias + ".meta");
  // Locking, access and memory errors are passed on as they are. Others, such as a missing meta
  // table, mean that this is not a data file.
  if (st.rc != SQLITE_OK) {
    int c = code_of(st.rc);
    return c == err::FileAlreadyLocked || c == err::AccessDenied || c == err::InsufficientMemory
               ? c
               : err::InvalidDataFile;
  }
  Run r(st.s);
  int rc = r.step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? err::InvalidDataFile : code_of(rc);
  m.format = r.i64(0);
  m.name = r.text(1);
  m.reclen = r.i64(2);
  m.keys = r.text(3);
  m.has_salt = !r.is_null(4);
  m.recipe = std::string(r.blob(4));
  m.check = std::string(r.blob(5));
  // A second row makes the file invalid.
  return r.step() == SQLITE_DONE ? err::None : err::InvalidDataFile;
}

int check_layout(const FileDecl& d, const Meta& m) {
  if (m.format != FormatVersion || m.name != d.name || m.reclen != d.reclen || m.has_salt != d.enciphered ||
      !keyval::fit(d))
    return err::InvalidDataFile;
  return err::None;
}

int check_keys(sqlite3* db, const std::string& alias, const FileDecl& d, const Meta& m) {
  OwnedStmt st(db, "SELECT type, name, sql FROM " + alias +
                       ".sqlite_schema WHERE tbl_name IN ('records', 'holds')");
  if (st.rc != SQLITE_OK) return code_of(st.rc);
  bool records = false, holds = false;
  std::set<std::string> indexes;
  Run r(st.s);
  int rc;
  while ((rc = r.step()) == SQLITE_ROW) {
    std::string type = r.text(0), name = r.text(1);
    if (type == "table" && name == "records") records = true;
    if (type == "table" && name == "holds") holds = true;
    // Indexes that SQLite creates by itself have no SQL text.
    if (type == "index" && !r.is_null(2)) indexes.insert(r.text(2));
  }
  if (rc != SQLITE_DONE) return code_of(rc);
  if (!records) return err::InvalidDataFile;
  // The records are there, so the rest can be built again from them.
  if (!holds || m.keys != keyval::signature(d)) return err::MustRebuild;
  for (std::size_t i = 0; i < d.keys.size(); ++i)
    if (!indexes.count(index_sql(d, static_cast<int>(i)))) return err::MustRebuild;
  return err::None;
}

} // namespace sq

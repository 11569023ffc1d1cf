// The schema of a data file in SQLite, and what the key columns hold.
//
// A database holds: meta (one row: format, declared name, record length, key
// signature, and for enciphered files the key recipe in the salt column,
// see owner_keys.h, and a check value), records
// (recno, image, one column k<i> per key with the folded key value, NULL when
// an omit-blank key has a blank value or the record is damaged) with one
// index per key, and holds.
#pragma once
#include "platform/store/key_values.h"
#include "platform/store/keyed_file.h"
#include "platform/store/sqlite_stmt.h"

#include <cstdint>
#include <string>

namespace sq {

constexpr int FormatVersion = 1;

// The value of a key in one record: the folded bytes of a string, or a number.
using keyval::Value;

// A key value as it is stored: NULL when the key leaves blank values out.
void bind_entry(Run& r, int i, const KeyDecl& k, const Value& v);
void bind_value(Run& r, int i, const Value& v);
Value column_value(const Run& r, int col, const KeyDecl& k);
std::string col(int i);

// The index of key i as SQLite keeps its text (without a schema name).
std::string index_sql(const FileDecl& d, int i, const std::string& schema = "");
std::string records_sql(const FileDecl& d, const std::string& schema, const std::string& table);
std::string holds_sql(const std::string& schema, bool if_not_exists);
std::string meta_sql(const std::string& schema);
// A statement that locks the database `schema` for writing, as a write
// would, and writes nothing: the anchor and the data files are made without
// auto-vacuum, so it has nothing to vacuum.
std::string reserve_sql(const std::string& schema);

struct Meta {
  int64_t format = 0;
  std::string name;
  int64_t reclen = 0;
  std::string keys;
  bool has_salt = false;
  std::string recipe, check; // the recipe is kept in the salt column
};

// The meta row of the database attached as `alias`.
int read_meta(sqlite3* db, const std::string& alias, Meta& m);
// Is this database a file of this declaration (whatever its keys)?
int check_layout(const FileDecl& d, const Meta& m);
// Are the key structures there, and built for the declared keys? Reads the
// schema only, never the records.
int check_keys(sqlite3* db, const std::string& alias, const FileDecl& d, const Meta& m);

} // namespace sq

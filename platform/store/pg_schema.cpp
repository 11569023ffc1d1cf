// The PostgreSQL engine's schema: the tables of the files and their key
// indexes, preparing a database for them, and making and rebuilding a file.
#include "platform/store/pg_engine.h"

#include "platform/base/errors.h"
#include "platform/store/record_image.h"

#include <algorithm>

namespace pg {
namespace {

// table_of() is built from this, but the SQL texts below spell the schema name out, so a change
// here alone would leave the two disagreeing.
constexpr const char* Schema = "tagomatic";

// Must agree with the type chosen for nulls and values in fill() and key_param(): a binary COPY
// converts nothing, so an int8 field only fits a bigint column.
std::string col_type(const KeyDecl& k) { return is_number_type(k.type) ? "bigint" : "bytea"; }

// check_table() looks indexes up by exactly this text, so a changed pattern makes files built
// earlier answer MustRebuild. File "parts" with a unique first key has "parts k0" and "parts k0
// unique".
std::string index_name(const std::string& name, std::size_t i, bool unique) {
  return name + " k" + std::to_string(i) + (unique ? " unique" : "");
}

// The table of a file, under the table name `as`.
std::string table_sql(const FileDecl& d, const std::string& as) {
  // The primary key gets a name of its own from `as`, since its index shares the schema's
  // namespace with the other tables and indexes.
  std::string t = "CREATE TABLE " + table_of(as) + " (recno bigint CONSTRAINT " + ident(as + " recno") +
                  " PRIMARY KEY, image bytea NOT NULL";
  // Key columns may be null: a blank key left out, or a damaged record, has no entry there.
  for (std::size_t i = 0; i < d.keys.size(); ++i)
    t += ", k" + std::to_string(i) + " " + col_type(d.keys[i]);
  return t + ")";
}

std::vector<std::string> index_sql(const FileDecl& d) {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < d.keys.size(); ++i) {
    const std::string c = "k" + std::to_string(i);
    // The order (key, recno) and the IS NOT NULL condition are those of Store::cursor_sql(), so a
    // cursor can walk this index both ways, with equal keys in record number order.
    v.push_back("CREATE INDEX " + ident(index_name(d.name, i, false)) + " ON " + table_of(d.name) + " (" + c +
                ", recno) WHERE " + c + " IS NOT NULL");
    // A unique key needs a second index on the key alone: with recno in it, two records with the
    // same key would still count as different.
    if (d.keys[i].unique)
      v.push_back("CREATE UNIQUE INDEX " + ident(index_name(d.name, i, true)) + " ON " + table_of(d.name) +
                  " (" + c + ") WHERE " + c + " IS NOT NULL");
  }
  return v;
}

constexpr const char* SchemaSql[] = {
    "CREATE SCHEMA tagomatic",
    "COMMENT ON SCHEMA tagomatic IS 'Tagomatic data files'",
    "CREATE TABLE tagomatic.files (name text PRIMARY KEY, format integer NOT NULL, reclen integer NOT NULL, "
    "keys text NOT NULL, salt bytea, check_value bytea, last_recno bigint NOT NULL DEFAULT 0)",
    "CREATE TABLE tagomatic.holds (file text NOT NULL, recno bigint NOT NULL, station text NOT NULL, "
    "backend integer NOT NULL, since double precision NOT NULL, hash bytea NOT NULL, PRIMARY KEY (file, "
    "recno))",
};

// Does the schema hold what this layout reads? (A probe of every column.)
constexpr const char* LayoutProbe[] = {
    "SELECT name, format, reclen, keys, salt, check_value, last_recno FROM tagomatic.files WHERE format <> "
    "$1",
    "SELECT file, recno, station, backend, since, hash FROM tagomatic.holds LIMIT 0",
};

} // namespace

// The result is SQL text, schema and quoted name, so it also serves as the argument of
// to_regclass(), which parses names the same way.
std::string table_of(const std::string& name) { return std::string(Schema) + "." + ident(name); }

// Stops at the first statement that fails and undoes nothing itself; the callers here run it
// inside in_one(), which rolls the earlier ones back.
int Engine::exec_each(const std::vector<std::string>& sql) {
  for (const std::string& s : sql)
    if (!conn_.exec(s)) return failed();
  return err::None;
}

// Runs `steps` in one transaction: a code other than zero rolls back and is passed on. The callers
// first refuse when depth_ > 0, because PostgreSQL does not nest BEGIN, and the COMMIT here would
// end the outer change.
template <class Steps> int Engine::in_one(Steps steps) {
  if (!conn_.exec("BEGIN")) return failed();
  if (int c = steps()) {
    // On a lost connection there is nothing to send; the server drops an unfinished transaction by
    // itself.
    if (conn_.connected()) conn_.exec("ROLLBACK");
    return c;
  }
  if (!conn_.exec("COMMIT")) return failed();
  return err::None;
}

int Engine::not_prepared() {
  detail_ = conn_.describe() + ": no Tagomatic files here; prepare it with tagomatic-setup --database";
  return err::InvalidDataFile;
}

// Can be repeated: on a database already prepared with this layout it changes nothing and returns
// None. It refuses one that holds other programs' tables or views, or another layout.
int Engine::prepare() {
  if (depth_ > 0) return err::FileAlreadyLocked;
  if (int c = ready()) return c;
  Result r;
  // Four names are asked for and three shown, so a fourth row only tells that there are more: "a,
  // b, c, ...". The backslash makes the underscore literal, so that just names beginning with
  // "pg_" are left out as system schemas.
  if (!run("SELECT n.nspname || '.' || c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
           "ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND n.nspname <> $1 "
           "AND n.nspname <> 'information_schema' AND n.nspname NOT LIKE 'pg\\_%' ORDER BY 1 LIMIT 4",
           {text(Schema)}, r))
    return failed();
  if (r.rows() > 0) {
    std::string names;
    for (int i = 0; i < std::min(r.rows(), 3); ++i)
      names += (i ? ", " : "") + std::string(r.bytes(i, 0));
    detail_ = conn_.describe() + ": holds tables of another program (" + names +
              (r.rows() > 3 ? ", ..." : "") + "); name a database of its own";
    return err::InvalidDataFile;
  }
  if (!run("SELECT pg_catalog.to_regnamespace($1) IS NOT NULL", {text(Schema)}, r)) return failed();
  if (r.i64(0, 0)) {
    Result probe;
    // A missing table or column makes a probe fail, and a file of another format makes the first
    // one return a row; either way the layout is not ours.
    bool ok =
        run(LayoutProbe[0], {int4(FormatVersion)}, probe) && probe.rows() == 0 && run(LayoutProbe[1], {});
    if (!ok) {
      // A lost connection says nothing about the layout, so it is reported as a failure of its
      // own.
      if (conn_.failure().lost) return failed();
      detail_ = conn_.describe() + ": holds Tagomatic files of another layout; copy them into a new database";
      return err::InvalidDataFile;
    }
    return err::None;
  }
  return in_one([&] { return exec_each({std::begin(SchemaSql), std::end(SchemaSql)}); });
}

int Engine::read_meta(const FileDecl& d, Meta& m) {
  Result r;
  if (!run("SELECT format, reclen, keys, salt, check_value FROM tagomatic.files WHERE name = $1",
           {text(d.name)}, r)) {
    // These SQLSTATEs tell an unprepared database from a broken one: 42P01 is an undefined table,
    // 3F000 an undefined schema, 42703 an undefined column.
    const Failure& f = conn_.failure();
    if (!f.lost && (f.sqlstate == "42P01" || f.sqlstate == "3F000")) return not_prepared();
    if (!f.lost && f.sqlstate == "42703") {
      detail_ = conn_.describe() + ": holds Tagomatic files of another layout";
      return err::InvalidDataFile;
    }
    return failed();
  }
  if (r.rows() == 0) {
    // A table of that name that the catalog does not list is not ours: it
    // is never replaced.
    if (!run("SELECT pg_catalog.to_regclass($1) IS NOT NULL", {text(table_of(d.name))}, r)) return failed();
    return r.i64(0, 0) ? err::InvalidDataFile : err::FileNotFound;
  }
  m.format = r.i64(0, 0);
  m.reclen = r.i64(0, 1);
  m.keys = std::string(r.bytes(0, 2));
  m.has_salt = !r.is_null(0, 3);
  m.recipe = std::string(r.bytes(0, 3));
  m.check = std::string(r.bytes(0, 4));
  // The stored key signature is not compared here. Changed keys can be mended by build(), which
  // reads this first, while another format, record length or encipherment cannot.
  if (m.format != FormatVersion || m.reclen != d.reclen || m.has_salt != d.enciphered || !keyval::fit(d))
    return err::InvalidDataFile;
  return err::None;
}

// The table there, its key structures built for the declared keys? Reads
// the catalog only, never the records.
int Engine::check_table(const FileDecl& d, const Meta& m) {
  Result r;
  // The outer joins give at least one row even when the table is missing or has no index; the
  // first column then tells which of the two it is.
  if (!run("SELECT t.oid IS NOT NULL, c.relname, i.indisunique, i.indisvalid FROM (SELECT "
           "pg_catalog.to_regclass($1) AS oid) t LEFT JOIN pg_catalog.pg_index i ON i.indrelid = t.oid "
           "LEFT JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid",
           {text(table_of(d.name))}, r))
    return failed();
  if (r.rows() == 0 || !r.i64(0, 0)) return err::FileNotFound;
  std::set<std::string> sound; // valid indexes, unique ones marked
  for (int i = 0; i < r.rows(); ++i)
    if (!r.is_null(i, 1) && r.i64(i, 3)) sound.insert(std::string(r.bytes(i, 1)) + (r.i64(i, 2) ? "!" : ""));
  // Comes after the test for the table, so a missing file is FileNotFound and not MustRebuild.
  if (m.keys != keyval::signature(d)) return err::MustRebuild;
  for (std::size_t i = 0; i < d.keys.size(); ++i) {
    if (!sound.count(index_name(d.name, i, false))) return err::MustRebuild;
    // The "!" was added just for indexes the catalog calls unique, so an index with the right name
    // that does not enforce uniqueness still asks for a rebuild.
    if (d.keys[i].unique && !sound.count(index_name(d.name, i, true) + "!")) return err::MustRebuild;
  }
  return err::None;
}

// Does not wait: when another session holds the lock the answer is ExclusiveRequired at once. The
// lock belongs to the session, not the transaction, so neither COMMIT nor ROLLBACK frees it and
// every way out after it must call unlock_exclusive().
int Engine::lock_exclusive(const FileDecl& d) {
  Result r;
  if (!run("SELECT pg_catalog.pg_try_advisory_lock($1)", {int8(lock_key(d.name))}, r)) return failed();
  return r.i64(0, 0) ? err::None : err::ExclusiveRequired;
}

void Engine::unlock_exclusive(const FileDecl& d) {
  // With the connection gone the server has already freed the session's locks.
  if (conn_.connected()) run("SELECT pg_catalog.pg_advisory_unlock($1)", {int8(lock_key(d.name))});
}

// Makes the file empty, replacing one of that name with its records, holds and last number. Table
// and catalog row change in one transaction, so a failure leaves the old file as it was.
int Engine::create(const FileDecl& d) {
  if (depth_ > 0) return err::FileAlreadyLocked;
  if (!keyval::fit(d)) return err::InvalidDataFile;
  if (int c = ready()) return c;
  Result r;
  if (!run("SELECT pg_catalog.to_regclass('tagomatic.files') IS NOT NULL", {}, r)) return failed();
  if (!r.i64(0, 0)) return not_prepared();

  // Replacing a file that another station has open would pull it from under it.
  // Locked before the (slow) key is made, so that no other station can make
  // and fill the file meanwhile only to have it replaced.
  if (int c = lock_exclusive(d)) return c;
  std::string recipe, check;
  if (d.enciphered) {
    cipher::Key key;
    if (int c = keys_.for_new_file(d.name, recipe, check, key)) {
      unlock_exclusive(d);
      return c;
    }
  }
  int code = in_one([&] {
    std::vector<std::string> ddl = {"DROP TABLE IF EXISTS " + table_of(d.name), table_sql(d, d.name)};
    // Index names are free again by now, as the DROP TABLE took the old table's indexes with it.
    for (const std::string& s : index_sql(d))
      ddl.push_back(s);
    if (int c = exec_each(ddl)) return c;
    if (!run("DELETE FROM tagomatic.holds WHERE file = $1", {text(d.name)}) ||
        !run("INSERT INTO tagomatic.files (name, format, reclen, keys, salt, check_value, last_recno) "
             "VALUES ($1, $2, $3, $4, $5, $6, 0) ON CONFLICT (name) DO UPDATE SET format = excluded.format, "
             "reclen = excluded.reclen, keys = excluded.keys, salt = excluded.salt, check_value = "
             "excluded.check_value, last_recno = 0",
             {text(d.name), int4(FormatVersion), int4(d.reclen), text(keyval::signature(d)),
              d.enciphered ? bytea(recipe) : null(Bytea), d.enciphered ? bytea(check) : null(Bytea)}))
      return failed();
    return static_cast<int>(err::None);
  });
  unlock_exclusive(d);
  // Store compares this count with the one its read-ahead was stamped with, so entries read from
  // the replaced table are not served.
  ++writes_;
  return code;
}

// Copies every record of the file into table `into` with its key columns
// worked out again; a record whose image cannot be read is kept as it is,
// without key entries, so that it may still be recovered.
int Engine::fill(const FileDecl& d, const std::string& into, int64_t& last, std::vector<int32_t>& damaged,
                 const cipher::Key& key) {
  std::string cols = "recno, image";
  for (std::size_t i = 0; i < d.keys.size(); ++i)
    cols += ", k" + std::to_string(i);
  const std::string copy = "COPY " + table_of(into) + " (" + cols + ") FROM STDIN (FORMAT binary)";
  std::vector<unsigned char> buf(static_cast<std::size_t>(d.reclen));
  // Pages by record number, not by offset, so each batch starts right after the last one read.
  // 4500 records take batches of 2000, 2000 and 500, then an empty read that ends the loop.
  for (int64_t after = 0;;) {
    Result r;
    if (!run("SELECT recno, image FROM " + table_of(d.name) + " WHERE recno > $1 ORDER BY recno LIMIT 2000",
             {int8(after)}, r))
      return failed();
    if (r.rows() == 0) return err::None;
    CopyRows rows;
    for (int i = 0; i < r.rows(); ++i) {
      const int64_t recno = r.i64(i, 0);
      const std::string_view image = r.bytes(i, 1);
      const bool sound = decode_image(d, d.enciphered ? &key : nullptr, image, recno, buf.data());
      if (!sound) damaged.push_back(static_cast<int32_t>(recno));
      // The fields must follow in the order of `cols`, and their number is written with each row:
      // a file with three keys has five.
      rows.row(static_cast<int>(2 + d.keys.size()));
      rows.field(int8(recno));
      // The image goes over as stored, not encoded again. An enciphered one is bound to its record
      // number, which is why the numbers are kept too.
      rows.field(bytea(image));
      for (const KeyDecl& k : d.keys) {
        keyval::Value v = keyval::of(k, buf.data());
        // After a failed decode the buffer holds no record to trust, so its keys are dropped
        // whatever they came out as.
        if (!sound || (k.omit_blank && keyval::is_blank(v)))
          rows.field(null(is_number_type(k.type) ? Int8 : Bytea));
        else
          rows.field(v.number ? int8(v.n) : bytea(v.bytes));
      }
      after = last = std::max(last, recno);
    }
    if (!conn_.copy_in(copy, rows.finish())) return failed();
  }
}

// Fills a second table beside the old one and swaps them at the end, all in one transaction. A
// failure at any step, such as duplicates under a key now declared unique, leaves the old table in
// place.
int Engine::build(const FileDecl& d, std::vector<int32_t>& damaged) {
  if (depth_ > 0) return err::FileAlreadyLocked;
  if (int c = ready()) return c;
  if (int c = lock_exclusive(d)) return c;
  Meta m;
  // From here errors are carried in `code` instead of returned, so that the unlock at the end is
  // always reached.
  int code = read_meta(d, m);
  cipher::Key key;
  if (!code && d.enciphered) code = keys_.unlock(m.recipe, m.check, d.name, key);
  if (!code) {
    Result r;
    if (!run("SELECT pg_catalog.to_regclass($1) IS NOT NULL", {text(table_of(d.name))}, r))
      code = failed();
    else if (!r.i64(0, 0))
      code = err::FileNotFound;
  }
  if (!code) {
    const std::string fresh = std::string(d.name) + " (new)";
    code = in_one([&] {
      int64_t last = 0;
      if (int c = exec_each({"DROP TABLE IF EXISTS " + table_of(fresh), table_sql(d, fresh)})) return c;
      if (int c = fill(d, fresh, last, damaged, key)) return c;
      // The order matters: the old table must go before its name and index names can be reused,
      // and index_sql() names the table by its final name. The constraint is renamed too, or the
      // next rebuild's "(new) recno" would clash with it.
      std::vector<std::string> ddl = {
          "DROP TABLE " + table_of(d.name), "ALTER TABLE " + table_of(fresh) + " RENAME TO " + ident(d.name),
          "ALTER TABLE " + table_of(d.name) + " RENAME CONSTRAINT " + ident(fresh + " recno") + " TO " +
              ident(std::string(d.name) + " recno")};
      // Indexes are made after the rows are in, so the load does not have to keep them up, and a
      // unique key is checked here over the whole file.
      for (const std::string& s : index_sql(d))
        ddl.push_back(s);
      if (int c = exec_each(ddl)) return c;
      // Nobody else has the file open: every hold left on it is stale.
      if (!run("DELETE FROM tagomatic.holds WHERE file = $1", {text(d.name)}) ||
          !run("UPDATE tagomatic.files SET keys = $2, last_recno = GREATEST(last_recno, $3) WHERE name = $1",
               {text(d.name), text(keyval::signature(d)), int8(last)}))
        return failed();
      return static_cast<int>(err::None);
    });
  }
  unlock_exclusive(d);
  ++writes_;
  // The list describes a rebuild that took place; after a failure nothing was replaced, so the
  // caller gets none.
  if (code) damaged.clear();
  return code;
}

} // namespace pg

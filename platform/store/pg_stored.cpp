// The files of a PostgreSQL database as they are stored (stored_files.h):
// read through a connection of their own in one repeatable-read,
// read-only transaction, and a restore's records written into a file the
// engine has just made.
#include "platform/base/errors.h"
#include "platform/store/pg_conn.h"
#include "platform/store/pg_engine.h"
#include "platform/store/stored_files.h"

#include <algorithm>

namespace pg {
namespace {

constexpr int64_t PerRead = 5000; // records read by one statement
// PostgreSQL's own fixed type OIDs; column_of() chooses a column's kind by these and by Int4,
// Int8, Text and Bytea.
constexpr Oid Bool = 16, Int2 = 21, Name = 19, Varchar = 1043;

// Column `col` of row 0; false for a kind the metadata never holds.
bool column_of(const Result& r, int col, MetaColumn& c) {
  c = {r.column_name(col)};
  // A null is accepted whatever its type, so the type check below only concerns columns that hold
  // a value.
  if (r.is_null(0, col)) return true;
  switch (r.column_type(col)) {
  case Bool:
  case Int2:
  case Int4:
  case Int8:
    c.kind = MetaColumn::Kind::Integer;
    c.n = r.i64(0, col);
    return true;
  case Text:
  case Varchar:
  case Name:
    c.kind = MetaColumn::Kind::Text;
    // Copied out of the result, because files_row() hands the columns on after its Result is gone.
    c.bytes = std::string(r.bytes(0, col));
    return true;
  case Bytea:
    c.kind = MetaColumn::Kind::Blob;
    c.bytes = std::string(r.bytes(0, col));
    return true;
  default: return false;
  }
}

Param param_of(const MetaColumn& c) {
  switch (c.kind) {
  case MetaColumn::Kind::Integer: return int8(c.n);
  case MetaColumn::Kind::Text: return text(c.bytes);
  case MetaColumn::Kind::Blob: return bytea(c.bytes);
  case MetaColumn::Kind::Null: break;
  }
  return {0, {}, true}; // the server takes the column's type
}

class Stored final : public StoredFiles {
public:
  explicit Stored(std::string conninfo) : conn_(std::move(conninfo)) {}
  ~Stored() override { end_read(); }

  int begin_read(std::span<const FileDecl* const> files, bool one_view) override;
  void end_read() override;
  int describe(const FileDecl& d, StoredFile& out) override;
  int each_record(const FileDecl& d, bool with_keys,
                  const std::function<bool(const StoredRecord&)>& each) override;
  int check(const FileDecl& d, EngineCheck& out) override;
  int fill(const FileDecl& d, const StoredFile& f, const std::function<int(Batch&)>& next) override;

private:
  // Turns the connection's last failure into a store code and leaves the server's message in
  // detail_. A lost connection is tested first, as its SQLSTATE says nothing about the file. A
  // missing table or schema (42P01, 3F000) means the file is not there; any code of class 28, such
  // as 28P01 for a wrong password, and 42501 mean no access.
  int failed() {
    const Failure& f = conn_.failure();
    detail_ = conn_.describe() + ": " + f.message;
    if (f.lost) return err::NoConnection;
    if (f.sqlstate == "42P01" || f.sqlstate == "3F000") return err::FileNotFound;
    if (f.sqlstate.compare(0, 2, "28") == 0 || f.sqlstate == "42501") return err::AccessDenied;
    return err::InvalidDataFile;
  }
  int reach() { return conn_.reach() ? err::None : failed(); }
  // The file's row of the catalog.
  int files_row(const FileDecl& d, std::vector<MetaColumn>& row, bool for_update);

  Conn conn_;
  bool in_view_ = false;
  bool prepared_ = false; // the schema is there
};

// Both arguments are ignored: one transaction covers the whole database, so every file is seen as
// of the same moment. A view still open is ended first, so a second call gives a fresh one.
int Stored::begin_read(std::span<const FileDecl* const>, bool) {
  end_read();
  if (int c = reach()) return c;
  // Stations never wait for a reader: the server keeps what it saw.
  if (!conn_.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) return failed();
  // Set before the next statement, so that if that one fails end_read() still rolls the
  // transaction back.
  in_view_ = true;
  Result r;
  // This first query also fixes the snapshot, which BEGIN alone does not. A missing table gives
  // null here, not an error, and is no failure of begin_read(): describe() reports it from
  // prepared_.
  if (!conn_.run("SELECT pg_catalog.to_regclass('tagomatic.files') IS NOT NULL", {}, r)) return failed();
  prepared_ = r.i64(0, 0) != 0;
  return err::None;
}

void Stored::end_read() {
  if (in_view_ && conn_.connected()) conn_.exec("ROLLBACK");
  in_view_ = false;
}

// Reads every column by SELECT *, so columns this code has no name for are carried along too. The
// row lock of for_update lasts until the transaction ends and is refused in a read-only one, so
// only fill() asks for it.
int Stored::files_row(const FileDecl& d, std::vector<MetaColumn>& row, bool for_update) {
  Result r;
  if (!conn_.run(std::string("SELECT * FROM tagomatic.files WHERE name = $1") +
                     (for_update ? " FOR UPDATE" : ""),
                 {text(d.name)}, r))
    return failed();
  if (r.rows() != 1) return err::FileNotFound;
  row.resize(static_cast<std::size_t>(r.columns()));
  for (std::size_t i = 0; i < row.size(); ++i)
    if (!column_of(r, static_cast<int>(i), row[i])) {
      detail_ = "the column '" + r.column_name(static_cast<int>(i)) +
                "' of tagomatic.files is of a kind "
                "this program does not know";
      return err::InvalidDataFile;
    }
  return err::None;
}

int Stored::describe(const FileDecl& d, StoredFile& out) {
  out = {};
  if (!in_view_) return err::FileNotOpen;
  if (!prepared_) {
    detail_ = conn_.describe() + ": no Tagomatic files here";
    return err::FileNotFound;
  }
  std::vector<MetaColumn> row;
  if (int c = files_row(d, row, false)) return c;
  int64_t last = 0;
  bool sound = true;
  for (MetaColumn& c : row) {
    if (c.name == "format") sound = sound && c.kind == MetaColumn::Kind::Integer && c.n == FormatVersion;
    if (c.name == "reclen") sound = sound && c.kind == MetaColumn::Kind::Integer && c.n == d.reclen;
    // A salt must be there exactly when the file is declared enciphered: a null salt fails an
    // enciphered file, and a blob fails a plain one.
    if (c.name == "salt") sound = sound && (c.kind == MetaColumn::Kind::Blob) == d.enciphered;
    if (c.name == "last_recno") last = c.n;
    // Moved from last, since the tests above still need the name and value.
    if (!engine_own_column(c.name)) out.meta.push_back(std::move(c));
  }
  if (!sound) {
    detail_ = "it is a data file of another kind or layout";
    return err::InvalidDataFile;
  }
  Result r;
  // A statement that fails would end the view: the table is looked for first.
  if (!conn_.run("SELECT pg_catalog.to_regclass($1) IS NOT NULL", {text(table_of(d.name))}, r))
    return failed();
  if (!r.i64(0, 0)) {
    detail_ = "its table is missing";
    return err::InvalidDataFile;
  }
  if (!conn_.run("SELECT count(*), COALESCE(max(recno), 0) FROM " + table_of(d.name), {}, r)) return failed();
  out.records = r.i64(0, 0);
  // The counter can be ahead of the table: with last_recno 120 and the highest record left 117,
  // the answer is 120, so a number once given out is not lost. An empty table counts as 0.
  out.last_recno = std::max(last, r.i64(0, 1));
  return err::None;
}

// Reads in pages, each starting after the last recno of the one before, so only one page is held
// in memory at a time. The same StoredRecord is refilled for each row: a callback that keeps
// anything of it must copy it. A callback returning false stops the read, which still returns
// err::None.
int Stored::each_record(const FileDecl& d, bool with_keys,
                        const std::function<bool(const StoredRecord&)>& each) {
  if (!in_view_) return err::FileNotOpen;
  std::string cols = "recno, image";
  const std::size_t nkeys = with_keys ? d.keys.size() : 0;
  for (std::size_t i = 0; i < nkeys; ++i)
    cols += ", k" + std::to_string(i);
  const std::string sql =
      "SELECT " + cols + " FROM " + table_of(d.name) + " WHERE recno > $1 ORDER BY recno LIMIT $2";
  StoredRecord rec;
  rec.keys.resize(nkeys);
  for (int64_t after = INT64_MIN;;) {
    Result r;
    if (!conn_.run(sql, {int8(after), int8(PerRead)}, r)) return failed();
    for (int row = 0; row < r.rows(); ++row) {
      rec.recno = after = r.i64(row, 0);
      rec.image = r.bytes(row, 1);
      for (std::size_t i = 0; i < nkeys; ++i) {
        // recno is column 0 and image column 1, so key 0 is read from column 2.
        const int c = static_cast<int>(i) + 2;
        if (r.is_null(row, c))
          rec.keys[i].reset();
        else if (is_number_type(d.keys[i].type))
          rec.keys[i] = keyval::Value{true, r.i64(row, c), {}};
        else
          rec.keys[i] = keyval::Value{false, 0, std::string(r.bytes(row, c))};
      }
      if (!each(rec)) return err::None;
    }
    // A short page is the last: 12000 records come as 5000, 5000 and 2000. Exactly 10000 take a
    // third, empty read.
    if (r.rows() < PerRead) return err::None;
  }
}

// The keys' indexes there and sound, the catalog's key signature the
// declared one; and where the database has the amcheck extension, the
// server's own check of every index against the table.
int Stored::check(const FileDecl& d, EngineCheck& out) {
  out = {};
  if (!in_view_) return err::FileNotOpen;
  std::vector<MetaColumn> row;
  if (int c = files_row(d, row, false)) return c;
  const auto keys =
      std::find_if(row.begin(), row.end(), [](const MetaColumn& c) { return c.name == "keys"; });
  out.keys_built = keys != row.end() && keys->bytes == keyval::signature(d);
  Result ix;
  if (!conn_.run(
          "SELECT c.relname, i.indisunique, i.indisvalid FROM pg_catalog.pg_index i JOIN "
          "pg_catalog.pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = pg_catalog.to_regclass($1)",
          {text(table_of(d.name))}, ix))
    return failed();
  std::vector<std::string> indexes;
  for (int i = 0; i < ix.rows(); ++i) {
    indexes.emplace_back(ix.bytes(i, 0));
    if (!ix.i64(i, 2)) out.found.push_back({0, "its index \"" + indexes.back() + "\" is not valid"});
  }
  // Indexes are known by name alone: key 1 of a file named parcels needs "parcels k1", and if it
  // is unique "parcels k1 unique" as well.
  for (std::size_t i = 0; i < d.keys.size(); ++i) {
    const std::string k = std::string(d.name) + " k" + std::to_string(i);
    if (std::find(indexes.begin(), indexes.end(), k) == indexes.end() ||
        (d.keys[i].unique && std::find(indexes.begin(), indexes.end(), k + " unique") == indexes.end()))
      out.keys_built = false;
  }
  Result ext;
  if (!conn_.run("SELECT n.nspname FROM pg_catalog.pg_extension e JOIN pg_catalog.pg_namespace n ON n.oid = "
                 "e.extnamespace WHERE e.extname = 'amcheck'",
                 {}, ext))
    return failed();
  // A missing extension is not an error: the findings so far stand, and not_done tells what was
  // left out.
  if (ext.rows() == 0) {
    out.not_done = "the server did not check the indexes: the database has no amcheck extension "
                   "(CREATE EXTENSION amcheck adds it)";
    return err::None;
  }
  // The extension may be installed in any schema, so the function is called by the schema just
  // looked up, quoted.
  const std::string fn = ident(ext.bytes(0, 0)) + ".bt_index_check";
  for (const std::string& index : indexes) {
    // A finding ends the statement, not the view.
    if (!conn_.exec("SAVEPOINT amcheck")) return failed();
    // The function raises an error at the first fault it meets, so an index adds at most one
    // finding here. The true asks it to look for every table row in the index too.
    if (!conn_.run("SELECT " + fn + "(pg_catalog.to_regclass($1), true)",
                   {text("tagomatic." + ident(index))})) {
      if (conn_.failure().lost) return failed();
      out.found.push_back({0, "index \"" + index + "\": " + conn_.failure().message});
      if (!conn_.exec("ROLLBACK TO SAVEPOINT amcheck")) return failed();
    }
    // Rolling back to a savepoint keeps it, so it is released on both paths before the next index
    // sets its own.
    if (!conn_.exec("RELEASE SAVEPOINT amcheck")) return failed();
  }
  return err::None;
}

// Everything happens in one transaction: the catalog row is locked and updated, then the batches
// are copied in. If any step or next() fails, no part of the restore stays. An open view is ended
// first, since its read-only transaction would refuse the writes.
int Stored::fill(const FileDecl& d, const StoredFile& f, const std::function<int(Batch&)>& next) {
  end_read();
  if (int c = reach()) return c;
  if (!conn_.exec("BEGIN")) return failed();
  struct Undo {
    Conn& conn;
    bool done = false;
    ~Undo() {
      if (!done && conn.connected()) conn.exec("ROLLBACK");
    }
  } undo{conn_};

  std::vector<MetaColumn> row;
  if (int c = files_row(d, row, true)) return c;
  if (int c = take_backup_meta(f, row)) return c;
  std::string set;
  std::vector<Param> params{text(d.name), int8(f.last_recno)};
  for (const MetaColumn& t : row) {
    if (engine_own_column(t.name) || t.name == "name") continue;
    params.push_back(param_of(t));
    // $1 and $2 are taken by the name and last_recno, so the first column set here is $3: the size
    // is read after the push.
    set += ", " + ident(t.name) + " = $" + std::to_string(params.size());
  }
  // GREATEST keeps the counter from going back: a catalog at 40 and a backup at 25 leave 40.
  if (!conn_.run("UPDATE tagomatic.files SET last_recno = GREATEST(last_recno, $2)" + set +
                     " WHERE name = $1",
                 params))
    return failed();

  const std::string copy = "COPY " + table_of(d.name) + " (recno, image) FROM STDIN (FORMAT binary)";
  for (Batch batch;;) {
    batch.clear();
    if (int c = next(batch)) return c;
    // An empty batch is the end of the records; an error from next() leaves through the return
    // above and undoes the batches already copied.
    if (batch.empty()) break;
    CopyRows rows;
    for (const auto& [recno, image] : batch) {
      // The binary format puts a field count before each row, and it must match the two columns
      // named in the COPY.
      rows.row(2);
      rows.field(int8(recno));
      rows.field(bytea(image));
    }
    if (!conn_.copy_in(copy, rows.finish())) return failed();
  }
  // Set before COMMIT, which ends the transaction itself even when the server refuses it.
  undo.done = true;
  if (!conn_.exec("COMMIT")) return failed();
  return err::None;
}

} // namespace
} // namespace pg

std::unique_ptr<StoredFiles> make_pg_stored(const std::string& conninfo) {
  return std::make_unique<pg::Stored>(conninfo);
}

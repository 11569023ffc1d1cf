// The files of a working directory as they are stored (stored_files.h): read
// through a connection of their own that attaches each file read-only, and a
// restore's records written into a file the engine has just made.
#include "platform/base/errors.h"
#include "platform/store/file_lock.h"
#include "platform/store/sqlite_schema.h"
#include "platform/store/sqlite_stmt.h"
#include "platform/store/stored_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sq {
namespace {

// Passed to sqlite3_busy_timeout, and also the limit of take_view()'s own retry loop.
constexpr int BusyTimeoutMs = 10000; // a station's commit is waited for this long
constexpr int64_t PerRead = 2000;    // records read by one statement

// Column i of the row `s` stands on; false for a kind the metadata never
// holds (a real number).
bool column_of(sqlite3_stmt* s, int i, MetaColumn& c) {
  // Starts the column afresh with only its name set, so a NULL value needs no more and nothing of
  // an earlier value remains.
  c = {sqlite3_column_name(s, i)};
  switch (sqlite3_column_type(s, i)) {
  case SQLITE_INTEGER:
    c.kind = MetaColumn::Kind::Integer;
    c.n = sqlite3_column_int64(s, i);
    return true;
  case SQLITE_TEXT:
  case SQLITE_BLOB: {
    c.kind = sqlite3_column_type(s, i) == SQLITE_TEXT ? MetaColumn::Kind::Text : MetaColumn::Kind::Blob;
    // SQLite gives a null pointer for a blob of no bytes, hence the "" below. The length is asked
    // for after the pointer and the bytes are taken by count, so zeros inside a blob survive.
    const void* p = sqlite3_column_blob(s, i);
    c.bytes.assign(p ? static_cast<const char*>(p) : "",
                   static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    return true;
  }
  case SQLITE_NULL: return true;
  default: return false;
  }
}

// The one row of a file's metadata table.
int meta_row(sqlite3* db, const std::string& table, std::vector<MetaColumn>& row) {
  // Reads whatever columns the table has, in its own order. The table name goes into the SQL as it
  // is, so callers pass "meta" or an alias made here, as in "s1.meta". A table without a row
  // counts as corrupt.
  OwnedStmt q(db, "SELECT * FROM " + table);
  if (q.rc != SQLITE_OK) return q.rc;
  Run r(q.s);
  if (int rc = r.step(); rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
  row.resize(static_cast<std::size_t>(sqlite3_column_count(q.s)));
  for (std::size_t i = 0; i < row.size(); ++i)
    if (!column_of(q.s, static_cast<int>(i), row[i])) return SQLITE_CORRUPT;
  return SQLITE_OK;
}

void bind_column(Run& r, int i, const MetaColumn& c) {
  switch (c.kind) {
  case MetaColumn::Kind::Null: r.bind_null(i); break;
  case MetaColumn::Kind::Integer: r.bind(i, c.n); break;
  case MetaColumn::Kind::Text: r.bind_text(i, c.bytes); break;
  case MetaColumn::Kind::Blob: r.bind_blob(i, c.bytes); break;
  }
}

// "records_k1" as the key it holds.
std::string key_named(const FileDecl& d, std::string text) {
  for (std::size_t i = 0; i < d.keys.size(); ++i) {
    const std::string index = "index records_" + col(static_cast<int>(i));
    for (std::size_t at; (at = text.find(index)) != std::string::npos;)
      text.replace(at, index.size(), std::string("the key ") + d.keys[i].name);
  }
  return text;
}

// The record a finding of SQLite's check names ("row 5 missing from index
// ..."), or 0.
int64_t row_of(const std::string& text) {
  const std::size_t at = text.find("row ");
  if (at == std::string::npos) return 0;
  // "row 5 missing" gives at = 0, reading starts at 4, n becomes 5 and the space ends it. The
  // bound on n is tested before the multiplication, so n * 10 + 9 cannot overflow. "row " with no
  // digit after it gives 0.
  int64_t n = 0;
  std::size_t i = at + 4;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < INT64_MAX / 10; ++i)
    n = n * 10 + (text[i] - '0');
  return i > at + 4 ? n : 0;
}

// Reading goes begin_read(), then describe(), each_record() or check() for the files named there,
// then end_read(). All of that shares db_ and files_. fill() stands apart: it opens a writing
// connection of its own and needs no begin_read().
class Stored final : public StoredFiles {
public:
  explicit Stored(std::string dir) : dir_(std::move(dir)) {}
  ~Stored() override {
    // Ends the view and detaches the files while the connection is still open.
    end_read();
    if (db_) sqlite3_close_v2(db_);
  }

  int begin_read(std::span<const FileDecl* const> files, bool one_view) override;
  void end_read() override;
  int describe(const FileDecl& d, StoredFile& out) override;
  int each_record(const FileDecl& d, bool with_keys,
                  const std::function<bool(const StoredRecord&)>& each) override;
  int check(const FileDecl& d, EngineCheck& out) override;
  bool writable(const FileDecl& d) override { return ::access(path(d).c_str(), W_OK) == 0; }
  int fill(const FileDecl& d, const StoredFile& f, const std::function<int(Batch&)>& next) override;

private:
  // What begin_read() found out about one file: either an alias to read it by, or a code that
  // alias_of() hands to whoever asks for the file.
  struct File {
    std::string alias; // empty when not attached
    int code = 0;      // why not
    std::string why;
  };
  std::string path(const FileDecl& d) const { return files::dir_of(dir_) + "/" + d.name; }
  // The alias of an attached file, or its code.
  int alias_of(const FileDecl& d, std::string& alias);
  int take_view();
  // Takes the message from the connection, so it must be called before another call on db_
  // replaces it.
  int failed(int rc) {
    detail_ = sqlite3_errmsg(db_);
    return code_of(rc);
  }

  std::string dir_;
  sqlite3* db_ = nullptr;
  std::map<std::string, File> files_;
  // True from a successful BEGIN in take_view() until its ROLLBACK or end_read(), which commits
  // only when it is set.
  bool in_view_ = false;
};

// A file that cannot be attached does not fail the call: its code is kept in files_ and comes back
// when that file is used. What is returned here concerns the connection or the common view only.
int Stored::begin_read(std::span<const FileDecl* const> decls, bool one_view) {
  end_read();
  if (!db_) {
    // The main database is an empty one in memory; the data files are only attached to it. The URI
    // flag makes ATTACH understand the read-only URI bound below, and NOMUTEX means that one
    // thread at a time may use the connection.
    const int rc = sqlite3_open_v2(
        ":memory:", &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite can hand out a connection even when opening fails, and it has to be closed all the
      // same.
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return err::InsufficientMemory;
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
  }
  int n = 0;
  for (const FileDecl* d : decls) {
    File& f = files_[d->name];
    const std::string p = path(*d);
    struct stat st;
    // lstat does not follow a symbolic link, so a link is refused below as not being a regular
    // file.
    if (::lstat(p.c_str(), &st) != 0) {
      f.code = errno == ENOENT ? err::FileNotFound : err::of_errno(errno);
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      f.code = err::InvalidDataFile;
      continue;
    }
    if (::access(p.c_str(), R_OK) != 0) {
      f.code = err::AccessDenied;
      continue;
    }
    // Aliases are plain numbers, so no file name has to be quoted in SQL. Only files that got this
    // far are counted: with the second of three missing, the third becomes s2.
    const std::string alias = "s" + std::to_string(++n);
    OwnedStmt st_attach(db_, "ATTACH DATABASE ?1 AS " + alias);
    int rc = st_attach.rc;
    if (rc == SQLITE_OK) {
      Run r(st_attach.s);
      r.bind_text(1, uri(p, "ro"));
      rc = r.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db_);
    }
    if (rc != SQLITE_OK) {
      f = {"", code_of(rc), sqlite3_errmsg(db_)};
      continue;
    }
    f = {alias, 0, ""};
  }
  // Without a common view each statement takes its own read locks, so a commit may fall between
  // two reads.
  if (!one_view) return err::None;
  return take_view();
}

// Every file's read lock, all or none: a lock that another station's commit
// keeps for a moment is never waited for while others are held (that
// station may be waiting for one of them), but all are let go and taken
// again. Once all are held, reading needs no other lock, and the stations'
// commits wait for the view to end only.
int Stored::take_view() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs);
  // With no timeout a busy file answers at once, instead of waiting while the locks of earlier
  // files are held.
  sqlite3_busy_timeout(db_, 0);
  // Puts the usual timeout back on every way out of the function.
  struct Waits {
    sqlite3* db;
    ~Waits() { sqlite3_busy_timeout(db, BusyTimeoutMs); }
  } waits{db_};
  for (int round = 0;; ++round) {
    // A plain BEGIN locks nothing yet; the SELECT on each file below takes that file's read lock,
    // which the transaction then keeps.
    if (int rc = exec(db_, "BEGIN"); rc != SQLITE_OK) return failed(rc);
    in_view_ = true;
    bool busy = false;
    for (auto& [name, f] : files_) {
      if (f.alias.empty() || f.code) continue;
      OwnedStmt q(db_, "SELECT count(*) FROM " + f.alias + ".sqlite_schema");
      int rc = q.rc;
      if (rc == SQLITE_OK) {
        Run r(q.s);
        rc = r.step() == SQLITE_ROW ? SQLITE_OK : sqlite3_extended_errcode(db_);
      }
      // The connection gives extended codes, whose low byte is the primary one:
      // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY.
      if ((rc & 0xff) == SQLITE_BUSY) {
        busy = true;
        break;
      }
      // Any other failure is put down to this file alone, and the view goes on with the rest.
      if (rc != SQLITE_OK) f = {"", code_of(rc), sqlite3_errmsg(db_)};
    }
    if (!busy) return err::None;
    exec(db_, "ROLLBACK");
    in_view_ = false;
    if (std::chrono::steady_clock::now() >= deadline) {
      detail_ = "the stations kept the files busy";
      return err::FileAlreadyLocked;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round < 10 ? 1 : 5));
  }
}

void Stored::end_read() {
  // The transaction ends before the files are detached, since SQLite refuses to detach a database
  // that a transaction is still reading.
  if (in_view_) exec(db_, "COMMIT");
  in_view_ = false;
  for (auto& [name, f] : files_)
    if (!f.alias.empty()) exec(db_, "DETACH DATABASE " + f.alias);
  files_.clear();
}

// A file that begin_read() was not given counts as not open. For one that failed there, the reason
// kept then becomes the detail now.
int Stored::alias_of(const FileDecl& d, std::string& alias) {
  auto it = files_.find(d.name);
  if (it == files_.end()) return err::FileNotOpen;
  if (it->second.code) {
    detail_ = it->second.why;
    return it->second.code;
  }
  alias = it->second.alias;
  return err::None;
}

// The metadata and the layout are checked before the records table is touched, so a foreign file
// is told by its kind and not by a failing query.
int Stored::describe(const FileDecl& d, StoredFile& out) {
  out = {};
  std::string A;
  if (int c = alias_of(d, A)) return c;
  Meta m;
  if (int c = read_meta(db_, A, m)) {
    const std::string why = sqlite3_errmsg(db_);
    detail_ = why.starts_with("no such table") ? "it holds no data file of tagomatic" : why;
    return c;
  }
  if (int c = check_layout(d, m)) {
    detail_ = "it is a data file of another kind or layout";
    return c;
  }
  std::vector<MetaColumn> row;
  if (int rc = meta_row(db_, A + ".meta", row); rc != SQLITE_OK) return failed(rc);
  // The engine's own columns stay out of what is handed on; take_backup_meta() refuses a backup
  // that holds them.
  for (MetaColumn& c : row)
    if (!engine_own_column(c.name)) out.meta.push_back(std::move(c));
  OwnedStmt q(db_, "SELECT count(*), coalesce(max(recno), 0), (SELECT max(seq) FROM " + A +
                       ".sqlite_sequence WHERE name = 'records') FROM " + A + ".records");
  if (q.rc != SQLITE_OK) return failed(q.rc);
  Run r(q.s);
  if (int rc = r.step(); rc != SQLITE_ROW) return failed(rc);
  out.records = r.i64(0);
  // SQLite's sequence remembers numbers whose records have been deleted. With records up to 7 left
  // after 8 and 9 were deleted, max(recno) is 7, seq is 9 and the result is 9.
  out.last_recno = std::max(r.i64(1), r.i64(2));
  return err::None;
}

// Reads in pages, each starting after the last number seen, so no single statement runs over the
// whole file. When `each` returns false the reading stops and still counts as a success.
int Stored::each_record(const FileDecl& d, bool with_keys,
                        const std::function<bool(const StoredRecord&)>& each) {
  std::string A;
  if (int c = alias_of(d, A)) return c;
  std::string cols = "recno, image";
  const std::size_t nkeys = with_keys ? d.keys.size() : 0;
  for (std::size_t i = 0; i < nkeys; ++i)
    cols += ", " + col(static_cast<int>(i));
  OwnedStmt q(db_, "SELECT " + cols + " FROM " + A + ".records WHERE recno > ?1 ORDER BY recno LIMIT ?2");
  if (q.rc != SQLITE_OK) return failed(q.rc);
  // One record is used again for every row, so `each` must copy whatever it wants to keep.
  StoredRecord rec;
  rec.keys.resize(nkeys);
  for (int64_t after = INT64_MIN;;) {
    Run r(q.s);
    r.bind(1, after);
    r.bind(2, PerRead);
    int64_t rows = 0;
    int rc;
    while ((rc = r.step()) == SQLITE_ROW) {
      ++rows;
      rec.recno = after = r.i64(0);
      rec.image = r.blob(1);
      for (std::size_t i = 0; i < nkeys; ++i) {
        // Columns 0 and 1 are recno and image, so key 0 is column 2.
        const int c = static_cast<int>(i) + 2;
        if (r.is_null(c))
          rec.keys[i].reset();
        else
          rec.keys[i] = column_value(r, c, d.keys[i]);
      }
      if (!each(rec)) return err::None;
    }
    if (rc != SQLITE_DONE) return failed(rc);
    // A short page is the last one: 4500 records come as 2000, 2000 and 500. Exactly 2000 records
    // take a second statement, which finds none.
    if (rows < PerRead) return err::None;
  }
}

// Damage is no error here: findings go to out.found, and the return code tells only whether the
// check could be carried out.
int Stored::check(const FileDecl& d, EngineCheck& out) {
  out = {};
  std::string A;
  if (int c = alias_of(d, A)) return c;
  {
    OwnedStmt q(db_, "PRAGMA " + A + ".integrity_check");
    if (q.rc != SQLITE_OK) return failed(q.rc);
    Run r(q.s);
    int rc;
    while ((rc = r.step()) == SQLITE_ROW) {
      std::string text = r.text(0);
      if (text == "ok") continue;
      // SQLite may put a heading before a finding. "*** in database s1 ***", a line break and "row
      // 5 missing" become "row 5 missing", which keeps the internal alias out of the text.
      if (text.starts_with("*** in database ")) {
        const std::size_t end = text.find(" ***");
        text.erase(0, end == std::string::npos ? text.size() : end + 4);
        while (!text.empty() && (text.front() == '\n' || text.front() == ' '))
          text.erase(0, 1);
      }
      out.found.push_back({row_of(text), key_named(d, text)});
    }
    if (rc != SQLITE_DONE) return failed(rc);
  }
  Meta m;
  if (int c = read_meta(db_, A, m)) return c;
  const int keys = check_keys(db_, A, d, m);
  // MustRebuild is an answer and not a failure: it leaves keys_built false.
  if (keys != err::None && keys != err::MustRebuild) return keys;
  out.keys_built = keys == err::None;
  return err::None;
}

// Replaces the metadata row, inserts the records that `next` hands over until it leaves the batch
// empty, and raises the sequence, all in one transaction. Only numbers and images are inserted;
// the key columns are not filled here.
int Stored::fill(const FileDecl& d, const StoredFile& f, const std::function<int(Batch&)>& next) {
  sqlite3* w = nullptr;
  int rc = sqlite3_open_v2(path(d).c_str(), &w, SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE, nullptr);
  // Declared before the statements, so it is destroyed after them and closes the connection last,
  // also when opening failed.
  struct Closer {
    sqlite3*& db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{w};
  auto fail = [&](int r) {
    detail_ = sqlite3_errmsg(w);
    return code_of(r);
  };
  if (rc != SQLITE_OK) return fail(rc);
  sqlite3_busy_timeout(w, BusyTimeoutMs);
  // Comes before BEGIN, because SQLite does not let this setting change inside a transaction.
  if ((rc = exec(w, "PRAGMA synchronous=FULL")) != SQLITE_OK) return fail(rc);
  // Until COMMIT nothing is kept: closing the connection undoes it.
  if ((rc = exec(w, "BEGIN IMMEDIATE")) != SQLITE_OK) return fail(rc);

  std::vector<MetaColumn> row;
  // The row already in the file supplies the column names and the engine's own values;
  // take_backup_meta() replaces the others with the backup's.
  if ((rc = meta_row(w, "meta", row)) != SQLITE_OK) return fail(rc);
  if (int c = take_backup_meta(f, row)) return c;
  std::string cols, params;
  for (const MetaColumn& t : row) {
    cols += (cols.empty() ? "\"" : ", \"") + t.name + "\"";
    // The distance from the start of the row, plus one, is the parameter's number: three columns
    // give "?1, ?2, ?3", matching the binding below.
    params += (params.empty() ? "?" : ", ?") + std::to_string(&t - row.data() + 1);
  }
  if ((rc = exec(w, "DELETE FROM meta")) != SQLITE_OK) return fail(rc);
  {
    OwnedStmt ins(w, "INSERT INTO meta(" + cols + ") VALUES(" + params + ")");
    if (ins.rc != SQLITE_OK) return fail(ins.rc);
    Run r(ins.s);
    for (std::size_t i = 0; i < row.size(); ++i)
      bind_column(r, static_cast<int>(i) + 1, row[i]);
    if ((rc = r.step()) != SQLITE_DONE) return fail(rc);
  }

  OwnedStmt ins(w, "INSERT INTO records(recno, image) VALUES(?1, ?2)");
  if (ins.rc != SQLITE_OK) return fail(ins.rc);
  for (Batch batch;;) {
    batch.clear();
    if (int c = next(batch)) return c;
    if (batch.empty()) break;
    for (const auto& [recno, image] : batch) {
      Run r(ins.s);
      r.bind(1, recno);
      r.bind_blob(2, image);
      if ((rc = r.step()) != SQLITE_DONE) return fail(sqlite3_extended_errcode(w));
    }
  }
  // The highest number given, though its record has gone since.
  if (f.last_recno > 0) {
    // SQLite makes the sequence row at the first insert, so a file restored without records has
    // none and needs the second statement. With records up to 7 and last_recno 9, the first lifts
    // seq from 7 to 9, and max() keeps it from ever going down.
    OwnedStmt up(w, "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = 'records'");
    OwnedStmt add(w, "INSERT INTO sqlite_sequence(name, seq) SELECT 'records', ?1 WHERE NOT EXISTS "
                     "(SELECT 1 FROM sqlite_sequence WHERE name = 'records')");
    if (up.rc != SQLITE_OK || add.rc != SQLITE_OK) return fail(up.rc != SQLITE_OK ? up.rc : add.rc);
    for (sqlite3_stmt* s : {up.s, add.s}) {
      Run r(s);
      r.bind(1, f.last_recno);
      if ((rc = r.step()) != SQLITE_DONE) return fail(rc);
    }
  }
  if ((rc = exec(w, "COMMIT")) != SQLITE_OK) return fail(rc);
  return err::None;
}

} // namespace
} // namespace sq

std::unique_ptr<StoredFiles> make_sqlite_stored(const std::string& dir) {
  return std::make_unique<sq::Stored>(dir);
}

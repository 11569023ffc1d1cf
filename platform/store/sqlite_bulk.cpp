// What a long change needs of SQLite: the connection's settings, a larger
// page cache for a file that takes many records, the keys that allow
// duplicates built at the commit, all at once, when the change adds more
// records than the file held (all of it lasting only as long as the
// change: what is undone with a rollback goes with it); and records staged
// before the change, so that the change only moves them in.
#include "platform/store/sqlite_engine.h"

#include "platform/base/errors.h"
#include "platform/store/stretches.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace sq {
namespace {

// The page cache of a file taking many records in one change (KiB): the key
// entries of half a million records. Pages are taken only as they are used.
constexpr int64_t BulkCacheKiB = 65536;

// Staged records move into a file holding records of its own along with
// them when they are at least this many times as many.
constexpr int64_t MergedAtMost = 4;

// Staged records are sealed by this many threads at most, SealedByOne at
// a time (fewer are not worth a thread); their keys are sorted by as many.
constexpr unsigned SealThreads = 4;
constexpr int SealedByOne = 256;

// The part of a sort that builds a key that one thread sorts (KiB).
constexpr int64_t SortPartKiB = 1000;

// The page cache of database `schema`: negative in KiB, positive in pages.
int cache_size(sqlite3* db, const std::string& schema, int64_t& size) {
  OwnedStmt q(db, "PRAGMA " + schema + ".cache_size");
  if (q.rc != SQLITE_OK) return q.rc;
  Run r(q.s);
  if (int rc = r.step(); rc != SQLITE_ROW) return rc;
  size = r.i64(0);
  return SQLITE_OK;
}

// The images of a run of records, sealed a stretch at a time by a few
// helper threads, in order, while the caller stores those already sealed.
class Sealer {
public:
  Sealer(const Store& store, const char* bufs, std::size_t len, int n, int64_t first)
      : stretches_((n + SealedByOne - 1) / SealedByOne), images_(static_cast<std::size_t>(n)),
        work_(stretches_,
              std::min({std::thread::hardware_concurrency(), SealThreads,
                        unsigned(stretches_ > 1 ? stretches_ : 0)}),
              [this, st = &store, bufs, len, n, first](int s) {
                const int from = s * SealedByOne, to = std::min(n, from + SealedByOne);
                for (int i = from; i < to; ++i)
                  images_[static_cast<std::size_t>(i)] =
                      st->encode(bufs + static_cast<std::size_t>(i) * len, first + i);
              }) {}

  // The images, once the first `count` of them are sealed (waiting for the
  // helpers, or sealing here those of them none has taken yet).
  const std::string* upto(int count) {
    const int need = std::min(stretches_, (count + SealedByOne - 1) / SealedByOne);
    for (int s = 0; s < need; ++s)
      work_.wait(s);
    return images_.data();
  }

private:
  const int stretches_;
  std::vector<std::string> images_;
  store_work::Stretches work_; // last: its helpers end before what they fill
};

} // namespace

// Temporary data (the undo of one statement, sorts) in memory: a statement
// touches few pages, and in a long change a statement's undo written to a
// temporary file would be written again for every statement. (A scratch
// database for staged records is on disk: see stage().)
int tune_connection(sqlite3* db) { return exec(db, "PRAGMA temp_store=MEMORY"); }

void Engine::at_commit(const std::string& sql) {
  if (std::find(before_commit_.begin(), before_commit_.end(), sql) == before_commit_.end())
    before_commit_.push_back(sql);
}

void Engine::after_change(const std::string& sql) {
  if (std::find(after_change_.begin(), after_change_.end(), sql) == after_change_.end())
    after_change_.push_back(sql);
}

int Engine::run_at_commit() {
  for (const std::string& sql : before_commit_)
    if (int rc = exec(sql); rc != SQLITE_OK) return rc;
  return SQLITE_OK;
}

void Engine::end_bulk() {
  before_commit_.clear();
  for (const std::string& sql : std::exchange(after_change_, {}))
    exec(sql);
}

// The page cache of the file for the rest of the change.
int Store::bulk_cache() {
  int64_t cache = 0;
  if (int rc = cache_size(eng_.db(), A(), cache); rc != SQLITE_OK) return code_of(rc);
  // A negative size is in KiB (SQLite's default is -2000), a positive one in pages.
  if (cache > -BulkCacheKiB) {
    if (int rc = eng_.exec("PRAGMA " + A() + ".cache_size=" + std::to_string(-BulkCacheKiB)); rc != SQLITE_OK)
      return code_of(rc);
    eng_.after_change("PRAGMA " + A() + ".cache_size=" + std::to_string(cache));
  }
  return err::None;
}

int Store::expect_adds(int64_t n) {
  if (n <= 0 || !eng_.in_transaction()) return err::None;
  if (int c = bulk_cache()) return c;
  int64_t held = 0;
  if (int c = count(held)) return c;
  if (n <= held) return err::None;
  // Entries in order of their values, not of the records: built at the end
  // from a sort, they cost a fraction of what entering them one by one does.
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    if (decl_.keys[i].unique) continue;
    const std::string name = A() + ".records_" + col(static_cast<int>(i));
    std::string create = index_sql(decl_, static_cast<int>(i), A());
    create.insert(create.find("INDEX ") + 6, "IF NOT EXISTS ");
    if (int rc = eng_.exec("DROP INDEX IF EXISTS " + name); rc != SQLITE_OK) return eng_.fail(rc);
    eng_.at_commit(create);
  }
  return err::None;
}

// ---- staged records
//
// A scratch database without a name (SQLite's temporary file, removed the
// moment it is made, so it goes with the connection however the process
// ends), laid out as the file: its records table, and once every record is
// in, its keys. It holds what the file would: sealed images and key values.
// Inside the change the staged records go into the file by one statement
// that copies table and keys as they stand, when the file is empty: so when
// the file holds a few records they join the staged ones first, and the
// file is emptied and filled again, every record as it was. (Each of them
// costs an entry in every key of the scratch copy, entered one by one.) When
// the file holds more, the staged records go in as a run added in the
// change does (see expect_adds()).

int Store::stage(const char* bufs, std::size_t len, int n) {
  if (staging_.alias.empty()) {
    next_ = {};
    int64_t first = 0;
    if (int c = next_number(first)) return c;
    const std::string alias = eng_.next_alias();
    int rc = eng_.exec("PRAGMA temp_store=FILE");
    if (rc == SQLITE_OK) rc = eng_.exec("ATTACH DATABASE '' AS " + alias);
    tune_connection(eng_.db());
    if (rc != SQLITE_OK) return code_of(rc);
    staging_ = Staging{alias, first, 0, 0, nullptr, nullptr};
    // Scratch: nothing to undo after a crash, nothing to sync. A unique
    // key is kept up as the records go in (it tells a clash at once); the
    // others are built once they are all in.
    std::vector<std::string> steps = {"PRAGMA " + alias + ".journal_mode=OFF",
                                      "PRAGMA " + alias + ".synchronous=OFF",
                                      "PRAGMA " + alias + ".cache_size=" + std::to_string(-BulkCacheKiB),
                                      records_sql(decl_, alias, "records")};
    for (std::size_t i = 0; i < decl_.keys.size(); ++i)
      if (decl_.keys[i].unique) steps.push_back(index_sql(decl_, static_cast<int>(i), alias));
    for (const std::string& sql : steps)
      if ((rc = eng_.exec(sql)) != SQLITE_OK) {
        drop_staged();
        return code_of(rc);
      }
  }
  // Sealing is much of the work and needs only the key: done by several
  // threads a stretch at a time, each stretch going in once it is sealed.
  Sealer sealer(*this, bufs, len, n, staging_.first + staging_.count);
  Savepoint sp(eng_.db());
  for (int done = 0; done < n;) {
    const int rows = n - done >= RunRows ? RunRows : 1;
    sqlite3_stmt*& s = rows == RunRows ? staging_.many : staging_.one;
    if (!s) {
      const int rc = sqlite3_prepare_v3(eng_.db(), insert_sql(staging_.alias + ".records", rows).c_str(), -1,
                                        SQLITE_PREPARE_PERSISTENT, &s, nullptr);
      if (rc != SQLITE_OK) return code_of(rc);
    }
    Run r(s);
    bind_rows(r, bufs + static_cast<std::size_t>(done) * len, len, rows,
              staging_.first + staging_.count + done, sealer.upto(done + rows) + done);
    if (r.step() != SQLITE_DONE) return code_of(sqlite3_extended_errcode(eng_.db()));
    done += rows;
  }
  if (int rc = sp.release(); rc != SQLITE_OK) return code_of(rc);
  staging_.count += n; // a run goes in whole or not at all
  return err::None;
}

int Store::staged() {
  if (staging_.alias.empty()) return err::EntryNotAvailable;
  // The sorts that build the keys share their work with a few of SQLite's
  // own threads (none where it is built without them). SQLite sorts in
  // parts, each part by a thread, only when its temporary data may go to a
  // file (nameless, as the scratch is): with it in memory the whole sort is
  // one list, sorted by this thread alone. The parts are as large as the
  // main database's page cache allows (and no smaller than SQLite allows,
  // about 1 MB): small parts, sorted in the processor's caches, are quickest.
  int64_t main_cache = 0;
  int rc = cache_size(eng_.db(), "main", main_cache);
  if (rc == SQLITE_OK) rc = eng_.exec("PRAGMA main.cache_size=" + std::to_string(-SortPartKiB));
  if (rc == SQLITE_OK) rc = eng_.exec("PRAGMA threads=" + std::to_string(SealThreads));
  if (rc == SQLITE_OK) rc = eng_.exec("PRAGMA temp_store=FILE");
  for (std::size_t i = 0; i < decl_.keys.size() && rc == SQLITE_OK; ++i)
    if (!decl_.keys[i].unique) rc = eng_.exec(index_sql(decl_, static_cast<int>(i), staging_.alias));
  eng_.exec("PRAGMA threads=0");
  tune_connection(eng_.db());
  if (main_cache != 0) eng_.exec("PRAGMA main.cache_size=" + std::to_string(main_cache));
  return rc == SQLITE_OK ? err::None : code_of(rc);
}

int Store::add_staged(int64_t& added, int32_t& recno) {
  added = 0;
  if (staging_.alias.empty()) return err::EntryNotAvailable;
  if (!eng_.in_transaction()) return err::FileAlreadyLocked;
  int64_t next = 0, held = 0;
  if (int c = next_number(next)) return c;
  if (next != staging_.first) return err::None; // another station added meanwhile
  if (int c = count(held)) return c;
  const std::string file = A() + ".records", scratch = staging_.alias + ".records";
  std::vector<std::string> steps;
  if (held == 0) {
    steps = {"INSERT INTO " + file + " SELECT * FROM " + scratch};
  } else if (held * MergedAtMost <= staging_.count) {
    steps = {"INSERT INTO " + scratch + " SELECT * FROM " + file, "DELETE FROM " + file,
             "INSERT INTO " + file + " SELECT * FROM " + scratch};
  } else {
    if (int c = expect_adds(staging_.count)) return c;
    steps = {"INSERT INTO " + file + " SELECT * FROM " + scratch};
  }
  for (const std::string& sql : steps)
    if (int rc = eng_.exec(sql); rc != SQLITE_OK) return eng_.fail(sqlite3_extended_errcode(eng_.db()));
  added = staging_.count;
  recno = static_cast<int32_t>(staging_.first + staging_.count - 1);
  next_ = {};
  forget_ahead();
  drop_staged();
  return err::None;
}

int Store::read_staged(char* bufs, std::size_t len, int max, int& got) {
  got = 0;
  if (staging_.alias.empty()) return err::EntryNotAvailable;
  OwnedStmt q(eng_.db(), "SELECT recno, image FROM " + staging_.alias +
                             ".records WHERE recno >= ?1 ORDER BY recno LIMIT ?2");
  if (q.rc != SQLITE_OK) return code_of(q.rc);
  Run r(q.s);
  r.bind(1, staging_.first + staging_.read);
  r.bind(2, max);
  int rc;
  while ((rc = r.step()) == SQLITE_ROW) {
    if (!decode(r.blob(1), r.i64(0), bufs + static_cast<std::size_t>(got) * len)) return err::InvalidDataFile;
    ++got;
  }
  if (rc != SQLITE_DONE) return code_of(rc);
  staging_.read += got;
  return err::None;
}

void Store::drop_staged() {
  sqlite3_finalize(staging_.many);
  sqlite3_finalize(staging_.one);
  if (!staging_.alias.empty()) eng_.detach(staging_.alias, files::Lock{});
  staging_ = Staging{};
}

} // namespace sq

// What a long change needs of SQLite: the connection's settings, a larger
// page cache for a file that takes many records, and the keys that allow
// duplicates built at the commit, all at once, when the change adds more
// records than the file held. All of it lasts only as long as the change:
// what is undone with a rollback goes with it.
#include "platform/store/sqlite_engine.h"

#include "platform/base/errors.h"

#include <algorithm>

namespace sq {
namespace {

// The page cache of a file taking many records in one change (KiB): the key
// entries of half a million records. Pages are taken only as they are used.
constexpr int64_t BulkCacheKiB = 65536;

} // namespace

// Temporary data (the undo of one statement, sorts) in memory: a statement
// touches few pages, and in a long change a statement's undo written to a
// temporary file would be written again for every statement.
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

int Store::expect_adds(int64_t n) {
  if (n <= 0 || !eng_.in_transaction()) return err::None;
  int64_t cache = 0;
  {
    OwnedStmt q(eng_.db(), "PRAGMA " + A() + ".cache_size");
    if (q.rc != SQLITE_OK) return code_of(q.rc);
    Run r(q.s);
    if (int rc = r.step(); rc != SQLITE_ROW) return code_of(rc);
    cache = r.i64(0);
  }
  // A negative size is in KiB (SQLite's default is -2000), a positive one in pages.
  if (cache > -BulkCacheKiB) {
    if (int rc = eng_.exec("PRAGMA " + A() + ".cache_size=" + std::to_string(-BulkCacheKiB)); rc != SQLITE_OK)
      return code_of(rc);
    eng_.after_change("PRAGMA " + A() + ".cache_size=" + std::to_string(cache));
  }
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

} // namespace sq

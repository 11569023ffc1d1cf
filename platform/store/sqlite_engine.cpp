#include "platform/store/sqlite_engine.h"

#include "platform/base/errors.h"
#include "platform/base/kept_files.h"
#include "platform/base/unique_fd.h"
#include "platform/store/record_image.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sq {
namespace {

constexpr int BusyTimeoutMs = 5000;

// While another station has a file locked for a moment, look again every
// millisecond up to the limit. SQLite's own waiting backs off to 100 ms
// between looks, so a station committing in a quick run (a batch of logged
// airbills) could keep another out past the limit, every look missing the
// gaps between its commits. The first millisecond is looked at more often:
// a station that reads while another commits (every file the change uses is
// kept from readers through its syncs) comes in soon after a quick commit
// instead of up to a millisecond later.
constexpr int QuickLooks = 20;
constexpr std::chrono::microseconds QuickLook{50};

int busy_wait(void* since, int count) {
  using Clock = std::chrono::steady_clock;
  auto& start = *static_cast<Clock::time_point*>(since);
  if (count == 0) start = Clock::now();
  if (Clock::now() - start >= std::chrono::milliseconds(BusyTimeoutMs)) return 0;
  if (count < QuickLooks)
    std::this_thread::sleep_for(QuickLook);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}
// An empty database beside the data files. It is never written; SQLite needs
// a main database on disk to commit several attached files atomically.
constexpr const char* AnchorName = kAnchorFile;
// Beside it, the file whose lock is the stations' turn to make a change.
const std::string TurnName = std::string(kAnchorFile) + "-turn";

// The hash of a stored image, to tell whether a held record changed.
void image_hash(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const void* p = sqlite3_value_blob(argv[0]);
  std::string h = cipher::digest(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  sqlite3_result_blob(ctx, h.data(), static_cast<int>(h.size()), SQLITE_TRANSIENT);
}

std::string slurp(const std::string& path) {
  std::string out;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  return out;
}

} // namespace

// ---- attachments

void Attachment::drop() {
  if (attached)
    eng->detach(alias, std::move(lock));
  else
    lock.reset();
  attached = false;
}

int Attachment::attach(const std::string& u) {
  alias = eng->next_alias();
  OwnedStmt st(eng->db(), "ATTACH DATABASE ?1 AS " + alias);
  if (st.rc != SQLITE_OK) return code_of(st.rc);
  int rc;
  {
    Run r(st.s);
    r.bind_text(1, u);
    rc = r.step();
  }
  if (rc != SQLITE_DONE) {
    std::string msg = sqlite3_errmsg(eng->db());
    return msg.find("too many attached") != std::string::npos ? err::TooManyOpenFiles : code_of(rc);
  }
  attached = true;
  // A committed change must survive a crash: full syncs, and a rollback
  // journal (a WAL would not commit several files as one).
  rc = eng->exec("PRAGMA " + alias + ".journal_mode=DELETE");
  if (rc == SQLITE_OK) rc = eng->exec("PRAGMA " + alias + ".synchronous=FULL");
  return code_of(rc);
}

// ---- the connection

Engine::Engine(std::string dir, const StoreSettings& settings) : dir_(std::move(dir)), settings_(settings) {}

Engine::~Engine() {
  if (depth_ > 0 && db_) exec("ROLLBACK");
  end_transaction();
  if (db_) sqlite3_close_v2(db_);
}

bool Engine::running(const std::string& st) const {
  auto colon = st.rfind(':');
  if (colon == std::string::npos || st.compare(0, colon, this_host()) != 0) return true;
  char* end = nullptr;
  long pid = std::strtol(st.c_str() + colon + 1, &end, 10);
  if (pid <= 0 || *end != '\0') return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void Engine::wait_when_busy(bool wait) {
  sqlite3_busy_handler(db_, wait ? busy_wait : nullptr, &busy_since_);
}

int Engine::open_db(const std::string& main) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(main.c_str(), &db_, flags, vfs_.name());
  // Another station may be committing: the first read waits for it too.
  if (rc == SQLITE_OK) wait_when_busy(true);
  if (rc == SQLITE_OK) rc = exec("SELECT count(*) FROM main.sqlite_schema");
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  return rc;
}

sqlite3* Engine::open_reader(const std::string& name, std::chrono::steady_clock::time_point& busy_since) {
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(uri(path(name), "ro").c_str(), &db, flags, vfs_.name()) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_handler(db, busy_wait, &busy_since);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  return db;
}

// The anchor is never written: one that is not a database is put aside
// under a new name (it may still tell what happened) and made anew. Without
// an anchor on disk a change across files would not be atomic: nothing
// stands in for it.
int Engine::connect() {
  if (db_) return err::None;
  const std::string a = path(AnchorName);
  int rc = open_db(a);
  if (rc != SQLITE_OK) {
    struct stat st;
    const bool there = lstat(a.c_str(), &st) == 0;
    if (there && !S_ISREG(st.st_mode)) return err::InvalidDataFile;
    if (!there || ((rc & 0xff) != SQLITE_NOTADB && (rc & 0xff) != SQLITE_CORRUPT)) return code_of(rc);
    std::string aside;
    for (int n = 1;; ++n) {
      aside = a + ".damaged-" + std::to_string(n);
      if (lstat(aside.c_str(), &st) != 0) break;
    }
    if (::rename(a.c_str(), aside.c_str()) != 0) return err::of_errno(errno);
    if ((rc = open_db(a)) != SQLITE_OK) return code_of(rc);
  }
  if (sqlite3_db_readonly(db_, "main") != 0) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return err::AccessDenied;
  }
  sweep_super_journals();
  tune_connection(db_);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_create_function_v2(db_, "tago_image_hash", 1,
                             SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr, image_hash,
                             nullptr, nullptr, nullptr);
  return err::None;
}

// A change across files leaves a super-journal beside the anchor while it
// commits; a crash can leave it behind for ever. One is needed only while a
// file's journal names it. No station is inside a change across files while
// we hold the anchor's write lock (begin() takes it), so none is being made.
void Engine::sweep_super_journals() {
  wait_when_busy(false);
  const int rc = exec("BEGIN IMMEDIATE");
  wait_when_busy(true);
  if (rc != SQLITE_OK) return; // another station is busy: next time
  std::vector<std::string> supers, journals;
  const std::string prefix = std::string(AnchorName) + "-mj";
  if (const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(files::dir_of(dir_).c_str()), ::closedir); d) {
    while (const dirent* ent = ::readdir(d.get())) {
      std::string n = ent->d_name;
      if (n.compare(0, prefix.size(), prefix) == 0)
        supers.push_back(n);
      else if (n.size() > 8 && n.compare(n.size() - 8, 8, "-journal") == 0)
        journals.push_back(n);
    }
  }
  if (!supers.empty()) {
    std::string named;
    for (const std::string& j : journals)
      named += slurp(files::dir_of(dir_) + "/" + j);
    for (const std::string& m : supers)
      if (named.find(m) == std::string::npos) ::unlink((files::dir_of(dir_) + "/" + m).c_str());
  }
  exec("ROLLBACK");
}

void Engine::detach_now(const std::string& alias) { exec("DETACH DATABASE " + alias); }

void Engine::detach(const std::string& alias, files::Lock lock) {
  if (depth_ > 0)
    pending_.emplace_back(alias, std::move(lock));
  else
    detach_now(alias); // the lock goes after it
}

void Engine::end_transaction() {
  depth_ = 0;
  broken_ = 0;
  end_bulk();
  turn_.give_back();
  auto p = std::move(pending_);
  pending_.clear();
  for (auto& [alias, lock] : p)
    detach_now(alias);
}

int Engine::fail(int rc) {
  int code = code_of(rc);
  if (depth_ > 0 && !broken_ && sqlite3_get_autocommit(db_)) {
    broken_ = code ? code : err::InvalidDataFile;
    ++epoch_;
    open_change();
  }
  return code;
}

// The transaction stays open even when the anchor cannot be had, so that
// nothing lands outside it; begin() undoes it then.
int Engine::open_change() {
  ++change_;
  int rc = exec("BEGIN");
  if (rc == SQLITE_OK) rc = exec(reserve_sql("main"));
  return rc;
}

// ---- changes across files

// The outermost change waits for the stations' turn first: stations that
// change the files one after another (a batch of logged airbills at each)
// then take turns as the kernel hands the turn on, instead of each looking
// at the files' locks again and again and the one that just committed
// taking them straight back. The turn is waited for as long as a lock is.
// Then the anchor is locked for writing (no other change across files is
// under way while we hold it, see sweep_super_journals()), and each data
// file when the change first uses it: a change locks, checks and commits
// only the files it uses, and a file it leaves alone stays open to other
// stations' reads and saves meanwhile. Every file is locked for writing
// before the change reads it, and kept so to the end, so what the change
// read cannot change under it.
int Engine::begin() {
  if (int c = connect()) return c;
  ++epoch_;
  if (depth_ > 0) {
    if (int rc = exec("SAVEPOINT t" + std::to_string(depth_)); rc != SQLITE_OK) return code_of(rc);
    ++depth_;
    return err::None;
  }
  if (int c = turn_.take(path(TurnName), std::chrono::milliseconds(BusyTimeoutMs))) return c;
  if (int rc = open_change(); rc != SQLITE_OK) {
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    turn_.give_back();
    return code_of(rc);
  }
  ++depth_;
  return err::None;
}

int Engine::commit() {
  if (depth_ == 0) return err::None;
  ++epoch_;
  if (broken_) {
    // SQLite already undid the transaction: nothing of it may be kept.
    int code = broken_;
    if (--depth_ == 0) {
      exec("ROLLBACK");
      end_transaction();
    }
    return code;
  }
  if (depth_ > 1) {
    --depth_;
    return code_of(exec("RELEASE t" + std::to_string(depth_)));
  }
  int rc = run_at_commit();
  if (rc == SQLITE_OK) rc = exec("COMMIT");
  if (rc != SQLITE_OK) exec("ROLLBACK"); // never leave it half open
  end_transaction();
  return code_of(rc);
}

int Engine::rollback() {
  if (depth_ == 0) return err::None;
  ++epoch_;
  if (depth_ == 1) {
    exec("ROLLBACK");
    end_transaction();
  } else {
    --depth_;
    if (!broken_) {
      exec("ROLLBACK TO t" + std::to_string(depth_));
      exec("RELEASE t" + std::to_string(depth_));
    }
  }
  return err::None;
}

// ---- files

int Engine::attach_file(const FileDecl& d, bool exclusive, Attachment& a, Meta& m) {
  if (int c = files::dir_check(dir_)) return c;
  if (int c = connect()) return c;
  const std::string p = path(d.name);
  if (int c = exclusive ? files::lock_exclusive(p, a.lock) : files::lock_shared(p, a.lock)) return c;
  if (int c = a.attach(uri(p, "rw"))) return c;
  if (int c = read_meta(db_, a.alias, m)) return c;
  return check_layout(d, m);
}

int Engine::open(const FileDecl& d, std::unique_ptr<RecordStore>& out) {
  if (depth_ > 0) return err::FileAlreadyLocked; // SQLite attaches only outside a transaction
  Attachment a(*this);
  Meta m;
  if (int c = attach_file(d, false, a, m)) return c;
  auto st = std::make_unique<Store>(*this, d, std::move(a));
  if (d.enciphered)
    if (int c = keys_.unlock(m.recipe, m.check, d.name, st->key())) return c;
  if (int c = check_keys(db_, st->A(), d, m)) return c;
  out = std::move(st);
  return err::None;
}

int Engine::create(const FileDecl& d) {
  if (depth_ > 0) return err::FileAlreadyLocked;
  if (!keyval::fit(d)) return err::InvalidDataFile;
  if (int c = files::dir_check(dir_)) return c;
  if (int c = connect()) return c;

  std::string recipe, check;
  if (d.enciphered) {
    cipher::Key key;
    if (int c = keys_.for_new_file(d.name, recipe, check, key)) return c;
  }

  // Replacing a file that another station has open would cut it off from
  // every later change: the file must be ours alone.
  const std::string p = path(d.name);
  files::Lock old;
  struct stat st;
  if (lstat(p.c_str(), &st) == 0)
    if (int c = files::lock_exclusive(p, old)) return c;

  // Built aside and renamed into place, so that no station sees half a file.
  const std::string tmp = files::temp_for(p);
  ::unlink(tmp.c_str());
  ::unlink((tmp + "-journal").c_str());
  int rc;
  {
    Attachment a(*this);
    if (int c = a.attach(uri(tmp, "rwc"))) {
      a.drop();
      ::unlink(tmp.c_str());
      return c;
    }
    const std::string& A = a.alias;
    {
      Savepoint sp(db_);
      rc = exec(meta_sql(A));
      if (rc == SQLITE_OK) rc = exec(records_sql(d, A, "records"));
      for (std::size_t i = 0; rc == SQLITE_OK && i < d.keys.size(); ++i)
        rc = exec(index_sql(d, static_cast<int>(i), A));
      if (rc == SQLITE_OK) rc = exec(holds_sql(A, false));
      if (rc == SQLITE_OK) {
        OwnedStmt ins(db_, "INSERT INTO " + A + ".meta VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        rc = ins.rc;
        if (rc == SQLITE_OK) {
          Run r(ins.s);
          r.bind(1, FormatVersion);
          r.bind_text(2, d.name);
          r.bind(3, d.reclen);
          r.bind_text(4, keyval::signature(d));
          if (d.enciphered) {
            r.bind_blob(5, recipe);
            r.bind_blob(6, check);
          }
          rc = r.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
        }
      }
      if (rc == SQLITE_OK) rc = sp.release();
    }
    a.drop();
  }
  if (rc != SQLITE_OK) {
    ::unlink(tmp.c_str());
    return code_of(rc);
  }
  return files::replace(tmp, p, dir_);
}

// Every statement of the rebuild in one savepoint; the first failure ends it.
int Engine::build(const FileDecl& d, std::vector<int32_t>& damaged) {
  if (depth_ > 0) return err::FileAlreadyLocked;
  Attachment a(*this);
  Meta m;
  if (int c = attach_file(d, true, a, m)) return c;
  cipher::Key key;
  if (d.enciphered)
    if (int c = keys_.unlock(m.recipe, m.check, d.name, key)) return c;
  const std::string& A = a.alias;

  Savepoint sp(db_);
  int64_t seq = 0;
  {
    OwnedStmt q(db_, "SELECT seq FROM " + A + ".sqlite_sequence WHERE name = 'records'");
    if (q.rc == SQLITE_OK) {
      Run r(q.s);
      if (r.step() == SQLITE_ROW) seq = r.i64(0);
    }
  }
  int rc = exec("DROP TABLE IF EXISTS " + A + ".records_new");
  if (rc == SQLITE_OK) rc = exec(records_sql(d, A, "records_new"));
  if (rc == SQLITE_OK) {
    OwnedStmt rd(db_, "SELECT recno, image FROM " + A + ".records ORDER BY recno");
    std::string cols, params;
    for (std::size_t i = 0; i < d.keys.size(); ++i) {
      cols += ", " + col(static_cast<int>(i));
      params += ", ?" + std::to_string(i + 3);
    }
    OwnedStmt wr(db_,
                 "INSERT INTO " + A + ".records_new(recno, image" + cols + ") VALUES(?1, ?2" + params + ")");
    rc = rd.rc != SQLITE_OK ? rd.rc : wr.rc;
    if (rc == SQLITE_OK) {
      std::vector<unsigned char> buf(static_cast<std::size_t>(d.reclen));
      Run r(rd.s);
      while ((rc = r.step()) == SQLITE_ROW) {
        int64_t recno = r.i64(0);
        seq = std::max(seq, recno);
        // A damaged record is kept as it is, without key entries, so that
        // it may still be recovered.
        const bool sound = decode_image(d, d.enciphered ? &key : nullptr, r.blob(1), recno, buf.data());
        if (!sound) damaged.push_back(static_cast<int32_t>(recno));
        Run w(wr.s);
        w.bind(1, recno);
        w.bind_blob(2, r.blob(1));
        for (std::size_t i = 0; i < d.keys.size(); ++i)
          if (sound)
            bind_entry(w, static_cast<int>(i) + 3, d.keys[i], keyval::of(d.keys[i], buf.data()));
          else
            w.bind_null(static_cast<int>(i) + 3);
        if (w.step() != SQLITE_DONE) {
          rc = sqlite3_extended_errcode(db_);
          break;
        }
      }
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
  }
  if (rc == SQLITE_OK) rc = exec("DROP TABLE " + A + ".records");
  if (rc == SQLITE_OK) rc = exec("ALTER TABLE " + A + ".records_new RENAME TO records");
  for (std::size_t i = 0; rc == SQLITE_OK && i < d.keys.size(); ++i)
    rc = exec(index_sql(d, static_cast<int>(i), A));
  if (rc == SQLITE_OK) rc = exec("DELETE FROM " + A + ".sqlite_sequence WHERE name = 'records'");
  if (rc == SQLITE_OK)
    rc = exec("INSERT INTO " + A + ".sqlite_sequence(name, seq) VALUES('records', " + std::to_string(seq) +
              ")");
  // Nobody else has the file open: every hold left in it is stale.
  if (rc == SQLITE_OK) rc = exec(holds_sql(A, true));
  if (rc == SQLITE_OK) rc = exec("DELETE FROM " + A + ".holds");
  if (rc == SQLITE_OK) {
    OwnedStmt up(db_, "UPDATE " + A + ".meta SET keys = ?1");
    rc = up.rc;
    if (rc == SQLITE_OK) {
      Run r(up.s);
      r.bind_text(1, keyval::signature(d));
      rc = r.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db_);
    }
  }
  if (rc == SQLITE_OK) rc = sp.release();
  if (rc != SQLITE_OK) damaged.clear();
  return code_of(rc);
}

} // namespace sq

std::string sq::Engine::anchor_name() const { return AnchorName; }

std::unique_ptr<StoreEngine> make_sqlite_engine(const std::string& dir, const StoreSettings& settings) {
  return std::make_unique<sq::Engine>(dir, settings);
}

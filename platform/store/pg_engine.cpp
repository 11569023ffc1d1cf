#include "platform/store/pg_engine.h"

#include "platform/base/errors.h"
#include "platform/store/record_image.h"

#include <algorithm>

namespace pg {
namespace {

// A statement outside a change waits for a lock that another station's
// change keeps one look at a time, 5 s in all; inside a change it waits the 5 s
// at once, since a statement that gives up fails the change.
constexpr int LockWaitSeconds = 5;
constexpr const char* LockInChange = "5s";

// How long a station tries to reach the server again to learn whether a
// commit whose answer was lost was kept (a restart takes seconds).
constexpr int SettleSeconds = 60;

std::string lock_timeout_sql(const char* t) { return std::string("SET LOCAL lock_timeout = '") + t + "'"; }

// While holds and locks are let go, which may happen as the program unwinds
// (a file closed, a change undone as the service goes), a wait for a lock
// tells no waiter.
struct LettingGo {
  bool& flag;
  const bool was;
  explicit LettingGo(bool& f) : flag(f), was(std::exchange(f, true)) {}
  ~LettingGo() { flag = was; }
  LettingGo(const LettingGo&) = delete;
  LettingGo& operator=(const LettingGo&) = delete;
};

// Our code for a failure the server reported.
int code_of(const std::string& s) {
  if (s == "23505") return err::DuplicateKey;
  if (s == "55P03" || s == "40001" || s == "40P01" || s == "57014") return err::FileAlreadyLocked;
  if (s.compare(0, 2, "28") == 0 || s == "42501") return err::AccessDenied;
  if (s == "53100") return err::DiskFull;
  if (s.compare(0, 2, "53") == 0) return err::InsufficientMemory;
  if (s == "25006") return err::OpenedReadOnly;
  if (s == "58030" || s.compare(0, 2, "XX") == 0) return err::IoError;
  if (s == "42P01" || s == "3F000") return err::FileNotFound;
  return err::InvalidDataFile;
}

} // namespace

int64_t lock_key(const std::string& name) {
  // FNV-1a of the name under our own prefix: one key per file.
  uint64_t h = 1469598103934665603ull;
  for (char c : "tagomatic:" + name) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return static_cast<int64_t>(h);
}

// ---- the connection

Engine::Engine(std::string conninfo, const StoreSettings& settings)
    : conn_(std::move(conninfo)), settings_(settings) {}

Engine::~Engine() {
  if (depth_ > 0 && conn_.connected()) conn_.exec("ROLLBACK");
}

bool Engine::run(const std::string& sql, const std::vector<Param>& params, Result& out) {
  gave_up_ = false;
  if (conn_.run(sql, params, out)) return true;
  if (depth_ > 0 || conn_.failure().sqlstate != LockNotAvailable) return false;
  // Another station's change keeps a lock that this statement needs: look
  // again a moment later, the waiter told between looks (so that the user
  // may give up, and sees the seconds go by).
  StoreSettings pace = settings_;
  if (letting_go_) pace.waiter = nullptr;
  const WaitTime waited{pace};
  WaitSpan span{pace.waiter};
  while (!waited.past(LockWaitSeconds)) {
    span.began = true;
    if (wait_for_holder(pace, waited.seconds())) {
      gave_up_ = true;
      return false;
    }
    if (conn_.run(sql, params, out)) return true;
    if (conn_.failure().sqlstate != LockNotAvailable) return false;
  }
  return false;
}

std::unique_ptr<Conn> Engine::lend_reader() {
  if (readers_out_ >= MostReaders) return nullptr;
  ++readers_out_;
  if (spare_readers_.empty()) return std::make_unique<Conn>(conn_.conninfo());
  std::unique_ptr<Conn> c = std::move(spare_readers_.back());
  spare_readers_.pop_back();
  return c;
}

void Engine::reader_back(std::unique_ptr<Conn> c) {
  --readers_out_;
  spare_readers_.push_back(std::move(c));
}

bool Engine::run_or_clash(const std::string& sql, const std::vector<Param>& params, Result& out,
                          bool& clash) {
  clash = false;
  if (!conn_.exec("SAVEPOINT run")) return false;
  if (conn_.run(sql, params, out)) return conn_.exec("RELEASE run");
  const Failure& f = conn_.failure();
  if (f.lost || code_of(f.sqlstate) != err::DuplicateKey) return false;
  clash = true;
  return conn_.exec("ROLLBACK TO run; RELEASE run");
}

bool Engine::copy_or_clash(const std::string& sql, const std::function<bool(std::string& piece)>& next,
                           bool& clash) {
  clash = false;
  if (!conn_.exec("SAVEPOINT run")) return false;
  bool ok = conn_.copy_begin(sql);
  if (ok) {
    bool sent = true;
    for (std::string piece; sent && next(piece);)
      sent = conn_.copy_send(piece);
    ok = conn_.copy_end(sent);
  }
  if (ok) return conn_.exec("RELEASE run");
  const Failure& f = conn_.failure();
  if (f.lost || code_of(f.sqlstate) != err::DuplicateKey) return false;
  clash = true;
  return conn_.exec("ROLLBACK TO run; RELEASE run");
}

int Engine::failed() {
  if (std::exchange(gave_up_, false)) {
    detail_.clear();
    return err::RecordHeld;
  }
  const Failure& f = conn_.failure();
  const int code = f.lost ? (f.login ? err::AccessDenied : err::NoConnection) : code_of(f.sqlstate);
  detail_ = code == err::DuplicateKey ? "" : conn_.describe() + ": " + f.message;
  if (depth_ > 0 && !broken_) {
    broken_ = code;
    broken_detail_ = detail_;
  }
  return code;
}

int Engine::ready() {
  if (depth_ > 0) {
    if (broken_) {
      detail_ = broken_detail_;
      return broken_;
    }
    return err::None;
  }
  if (!conn_.reach()) return failed();
  if (conn_.generation() != known_generation_) return reconnected();
  return err::None;
}

// A new connection has none of the old one's session locks: the files still
// open take theirs again, and our holds name the new server process.
int Engine::reconnected() {
  if (!open_files_.empty()) {
    for (const auto& [name, n] : open_files_)
      for (int i = 0; i < n; ++i)
        if (!run("SELECT pg_catalog.pg_advisory_lock_shared($1)", {int8(lock_key(name))})) {
          int c = failed();
          conn_.drop(); // start clean next time
          return c == err::FileAlreadyLocked ? err::SharingViolation : c;
        }
    if (!run("UPDATE tagomatic.holds SET backend = $1 WHERE station = $2",
             {int4(conn_.backend()), text(station())})) {
      int c = failed();
      conn_.drop();
      return c;
    }
  }
  known_generation_ = conn_.generation();
  return err::None;
}

int Engine::connect() { return ready(); }

// ---- changes across files

int Engine::begin() {
  if (int c = ready()) return c;
  if (!conn_.exec(depth_ == 0 ? "BEGIN; " + lock_timeout_sql(LockInChange)
                              : "SAVEPOINT t" + std::to_string(depth_)))
    return failed();
  ++depth_;
  return err::None;
}

int Engine::look_once(bool once) {
  if (depth_ == 0 || broken_) return err::None;
  return conn_.exec(lock_timeout_sql(once ? LockLook : LockInChange)) ? err::None : failed();
}

void Engine::end_transaction() {
  depth_ = 0;
  broken_ = 0;
  broken_detail_.clear();
  ++writes_;
  auto locks = std::move(pending_locks_);
  auto holds = std::move(pending_holds_);
  pending_locks_.clear();
  pending_holds_.clear();
  // Only the connection they were taken on can let them go.
  if (!conn_.connected() || conn_.generation() != known_generation_) return;
  const LettingGo quietly(letting_go_);
  for (auto& [name, recnos] : holds)
    unhold(name, recnos);
  for (const std::string& name : locks)
    run("SELECT pg_catalog.pg_advisory_unlock_shared($1)", {int8(lock_key(name))});
}

int Engine::commit() {
  if (depth_ == 0) return err::None;
  if (broken_) {
    // The server ended the transaction: nothing of it may be kept.
    const int code = broken_;
    const std::string why = broken_detail_;
    if (--depth_ == 0) {
      if (conn_.connected()) conn_.exec("ROLLBACK");
      end_transaction();
    }
    detail_ = why;
    return code;
  }
  if (depth_ > 1) {
    --depth_;
    return conn_.exec("RELEASE t" + std::to_string(depth_)) ? err::None : failed();
  }
  int code = err::None;
  // The transaction's id, for asking after it should the answer to COMMIT
  // be lost (none when it wrote nothing).
  Result id;
  if (!run("SELECT pg_catalog.pg_current_xact_id_if_assigned()::text", {}, id)) {
    code = failed();
    if (conn_.connected()) conn_.exec("ROLLBACK");
  } else if (!conn_.exec("COMMIT")) {
    code = failed();
    if (!conn_.failure().lost)
      conn_.exec("ROLLBACK"); // the server refused it: never leave it half open
    else if (!id.is_null(0, 0))
      code = settle(code, std::string(id.bytes(0, 0)));
  }
  end_transaction();
  return code;
}

// The connection went before the answer to COMMIT came: the change may have
// been kept or not, and only the server can tell. It is asked as soon as it
// can be reached again, the waiter told between attempts. Kept: the commit
// succeeded. Not kept, or not known (the waiter gave up, or the server stayed
// away): the commit fails with `code`, and the detail says which.
int Engine::settle(int code, const std::string& xid) {
  enum class Fate { Kept, NotKept, Unknown, Pending };
  auto ask = [&] {
    Result r;
    if (!conn_.reach()) return Fate::Pending;
    if (!conn_.run("SELECT pg_catalog.pg_xact_status($1::pg_catalog.xid8)", {text(xid)}, r)) {
      if (!conn_.connected()) return Fate::Pending;
      // An id the server has not reached yet: it lost the transaction's
      // records (a crash before they were written), so it never committed.
      return conn_.failure().sqlstate == "22023" ? Fate::NotKept : Fate::Unknown;
    }
    const std::string status = r.rows() > 0 && !r.is_null(0, 0) ? std::string(r.bytes(0, 0)) : "";
    if (status == "committed") return Fate::Kept;
    if (status == "aborted") return Fate::NotKept;
    // In progress: the server process of the lost connection is finishing it.
    return status == "in progress" ? Fate::Pending : Fate::Unknown;
  };
  const std::string why = detail_;
  const WaitTime waited{settings_};
  WaitSpan span{settings_.waiter};
  Fate fate = ask();
  while (fate == Fate::Pending && !waited.past(SettleSeconds)) {
    span.began = true;
    if (!wait_for_server(settings_, waited.seconds())) break;
    fate = ask();
  }
  switch (fate) {
  case Fate::Kept: detail_.clear(); return err::None;
  case Fate::NotKept: detail_ = why + "; nothing of the change was kept"; break;
  default: detail_ = why + "; whether the change was kept is not known"; break;
  }
  return code;
}

int Engine::rollback() {
  if (depth_ == 0) return err::None;
  if (depth_ == 1) {
    if (conn_.connected()) conn_.exec("ROLLBACK");
    end_transaction();
  } else {
    --depth_;
    if (!broken_)
      conn_.exec("ROLLBACK TO t" + std::to_string(depth_) + "; RELEASE t" + std::to_string(depth_));
    ++writes_;
  }
  return err::None;
}

// ---- files

int Engine::open(const FileDecl& d, std::unique_ptr<RecordStore>& out) {
  if (depth_ > 0) return err::FileAlreadyLocked;
  if (int c = ready()) return c;
  // Marks the file open; waits a while for another station's rebuild.
  if (!run("SELECT pg_catalog.pg_advisory_lock_shared($1)", {int8(lock_key(d.name))})) {
    int c = failed();
    return c == err::FileAlreadyLocked ? err::SharingViolation : c;
  }
  ++open_files_[d.name];
  auto st = std::make_unique<Store>(*this, d); // lets go of the lock on failure
  Meta m;
  if (int c = read_meta(d, m)) return c;
  if (int c = check_table(d, m)) return c;
  if (d.enciphered)
    if (int c = keys_.unlock(m.recipe, m.check, d.name, st->key())) return c;
  out = std::move(st);
  return err::None;
}

void Engine::unhold(const std::string& name, const std::vector<int64_t>& held) {
  for (int64_t recno : held)
    run("DELETE FROM tagomatic.holds WHERE file = $1 AND recno = $2 AND station = $3",
        {text(name), int8(recno), text(station())});
}

void Engine::closed(const std::string& name, const std::vector<int64_t>& held) {
  auto it = open_files_.find(name);
  if (it != open_files_.end() && --it->second == 0) open_files_.erase(it);
  if (depth_ > 0) {
    pending_locks_.push_back(name);
    if (!held.empty()) pending_holds_.emplace_back(name, held);
    return;
  }
  if (!conn_.connected() || conn_.generation() != known_generation_) return;
  const LettingGo quietly(letting_go_);
  unhold(name, held);
  run("SELECT pg_catalog.pg_advisory_unlock_shared($1)", {int8(lock_key(name))});
}

} // namespace pg

std::unique_ptr<StoreEngine> make_pg_engine(const std::string& conninfo, const StoreSettings& settings) {
  return std::make_unique<pg::Engine>(conninfo, settings);
}

// Keyed files on SQLite: one database per data file, attached to the one
// connection of its FileService under an alias of its own, so that begin() ..
// commit() spans files. Nothing outside this file knows about SQLite.
//
// A database holds: meta (one row: format, declared name, record length, key
// signature, and for enciphered files the salt and a check value), records
// (recno, image, one column k<i> per key with the folded key value, NULL when
// an omit-blank key has a blank value) with one index per key, and holds.
#include "platform/keyed_file.h"

#include "platform/cipher.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr int FormatVersion = 1;
constexpr auto PollInterval = std::chrono::milliseconds(50);
// With a try every 50 ms this makes about 100 tries before a shared lock is given up.
constexpr auto LockWait = std::chrono::seconds(5);
constexpr int BusyTimeoutMs = 5000;
// An empty database beside the data files. It is never written; SQLite needs
// a main database on disk to commit several attached files atomically.
constexpr const char* AnchorName = ".tagomatic.db";
// create() stores this text enciphered in meta, and unlock() accepts a key only when it deciphers
// to the same text. Changing it would shut out the enciphered files already made.
constexpr std::string_view CheckText = "Tagomatic owner password check";

// The two constraint codes are extended ones and are tested before the mask below takes their
// upper bits away. PRIMARYKEY comes from add() at a record number in use, UNIQUE from a key value
// in use; both are reported as a duplicate key.
int code_of_sqlite(int rc) {
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) return err::DuplicateKey;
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

// One use of a prepared statement. The statement is reset when the use ends,
// so that no read stays open between operations.
class Run {
public:
  explicit Run(sqlite3_stmt* s) : s_(s) {}
  // Bindings outlive a reset in SQLite. Clearing them makes a parameter that the next use leaves
  // out NULL again, which the Unhold statement relies on to mean any station.
  ~Run() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void bind(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
  void bind_blob(int i, std::string_view b) {
    // A null pointer would bind NULL instead of an empty blob, and the image column is NOT NULL.
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass temporaries.
    sqlite3_bind_blob(s_, i, b.empty() ? "" : b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  }
  void bind_text(int i, std::string_view t) {
    sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  }
  void bind_null(int i) { sqlite3_bind_null(s_, i); }
  int step() { return sqlite3_step(s_); }
  int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
  bool is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  // The view points into SQLite's own memory and ends with the next step or with the Run. Whoever
  // needs the bytes longer copies them. An empty blob comes back as a null pointer and gives an
  // empty view.
  std::string_view blob(int col) const {
    const void* p = sqlite3_column_blob(s_, col);
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string_view();
  }
  std::string text(int col) const { return std::string(blob(col)); }

private:
  sqlite3_stmt* s_;
};

// A statement prepared for one operation only, finalized when it goes.
struct OwnedStmt {
  sqlite3_stmt* s = nullptr;
  int rc = SQLITE_OK;
  OwnedStmt(sqlite3* db, const std::string& sql) {
    rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  }
  // Finalizing a null statement does nothing, so a failed prepare needs no care here.
  ~OwnedStmt() { sqlite3_finalize(s); }
  OwnedStmt(const OwnedStmt&) = delete;
  OwnedStmt& operator=(const OwnedStmt&) = delete;
};

// The value of a key in one record: the folded bytes of a string, or a number.
struct Value {
  bool number = false;
  int64_t n = 0;
  std::string bytes;
};

bool is_number(FieldType t) { return t != FieldType::String; }

// Reads one key out of a record image. Strings are folded to upper case, a to z only, so that
// searches ignore case; the other bytes stay as they are. Numbers are widened to 64 bits. The
// caller must have made sure with keys_fit() that the field lies inside the record.
Value key_value(const KeyDecl& k, const void* rec) {
  const auto* p = static_cast<const unsigned char*>(rec) + k.offset;
  Value v;
  switch (k.type) {
  case FieldType::String:
    v.bytes.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(k.width));
    for (char& c : v.bytes)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    break;
  case FieldType::Long: {
    int32_t x;
    // Copied, not cast, as a field may stand at an offset that is not aligned for its type.
    std::memcpy(&x, p, sizeof x);
    v = {true, x, {}};
    break;
  }
  case FieldType::Short: {
    int16_t x;
    std::memcpy(&x, p, sizeof x);
    v = {true, x, {}};
    break;
  }
  case FieldType::Byte: v = {true, *p, {}}; break;
  }
  return v;
}

// Zero is the blank of a number; a string is blank when it holds nothing but spaces and zero
// bytes.
bool is_blank(const Value& v) {
  if (v.number) return v.n == 0;
  for (char c : v.bytes)
    if (c != ' ' && c != '\0') return false;
  return true;
}

// A key value as it is stored: NULL when the key leaves blank values out.
void bind_entry(Run& r, int i, const KeyDecl& k, const Value& v) {
  if (k.omit_blank && is_blank(v))
    r.bind_null(i);
  else if (v.number)
    r.bind(i, v.n);
  else
    r.bind_blob(i, v.bytes);
}

// For searching, unlike bind_entry: a comparison with NULL matches nothing in SQL, so a blank
// value is bound as its bytes or its number here.
void bind_value(Run& r, int i, const Value& v) {
  if (v.number)
    r.bind(i, v.n);
  else
    r.bind_blob(i, v.bytes);
}

// The counterpart of bind_entry for a value read back. NULL comes out as 0 or as the empty string,
// so a caller that must tell it apart asks is_null() itself.
Value column_value(const Run& r, int col, const KeyDecl& k) {
  Value v;
  if (is_number(k.type))
    v = {true, r.i64(col), {}};
  else
    v.bytes = std::string(r.blob(col));
  return v;
}

std::string col(int i) { return "k" + std::to_string(i); }

const char* type_letter(FieldType t) {
  switch (t) {
  case FieldType::String: return "S";
  case FieldType::Long: return "L";
  case FieldType::Short: return "H";
  case FieldType::Byte: return "B";
  }
  return "?";
}

int type_width(FieldType t) {
  switch (t) {
  case FieldType::Long: return 4;
  case FieldType::Short: return 2;
  case FieldType::Byte: return 1;
  case FieldType::String: break;
  }
  return 0;
}

// What the stored key columns depend on; a file built for other keys must be rebuilt.
std::string key_signature(const FileDecl& d) {
  // A unique string key of 8 bytes at offset 0 that keeps blanks gives "S@0+8UI;"; a Long at
  // offset 8 that allows duplicates and omits blanks gives "L@8+4DO;". The text is stored in meta
  // and compared as a whole, so changing its form would send existing files to a rebuild.
  std::string s;
  for (const KeyDecl& k : d.keys) {
    s += type_letter(k.type);
    s += "@" + std::to_string(k.offset) + "+" + std::to_string(k.width);
    s += k.unique ? "U" : "D";
    s += k.omit_blank ? "O;" : "I;";
  }
  return s;
}

// A number must have exactly the width of its type, and a string at least one byte. With a record
// length of 64, a Long at offset 60 fits and one at 61 does not. create() and check_layout() ask
// this before a key is read from a record.
bool keys_fit(const FileDecl& d) {
  for (const KeyDecl& k : d.keys) {
    int w = is_number(k.type) ? type_width(k.type) : k.width;
    if (k.offset < 0 || k.width != w || k.width <= 0 || k.offset + k.width > d.reclen) return false;
  }
  return d.reclen > 0;
}

// The index of key i as SQLite keeps its text (without a schema name).
std::string index_sql(const FileDecl& d, int i, const std::string& schema = "") {
  // For key 1 with duplicates and omitted blanks, under schema f3, this gives "CREATE INDEX
  // f3.records_k1 ON records(k1, recno) WHERE k1 IS NOT NULL". check_keys() compares the form
  // without the schema with SQLite's stored text, byte for byte, so even a changed blank here
  // makes files ask for a rebuild.
  const KeyDecl& k = d.keys[static_cast<std::size_t>(i)];
  std::string c = col(i);
  std::string s = k.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  s += (schema.empty() ? "" : schema + ".") + "records_" + c + " ON records(" + c;
  s += k.unique ? ")" : ", recno)";
  if (k.omit_blank) s += " WHERE " + c + " IS NOT NULL";
  return s;
}

// AUTOINCREMENT keeps the highest number ever given in sqlite_sequence, so the number of a deleted
// record is not given to a new one. The key columns may be NULL, for omitted blanks and for
// damaged records.
std::string records_sql(const FileDecl& d, const std::string& schema, const std::string& table) {
  std::string s = "CREATE TABLE " + schema + "." + table +
                  "(recno INTEGER PRIMARY KEY AUTOINCREMENT, image BLOB NOT NULL";
  for (std::size_t i = 0; i < d.keys.size(); ++i)
    s += ", " + col(static_cast<int>(i)) + (is_number(d.keys[i].type) ? " INTEGER" : " BLOB");
  return s + ")";
}

// The record number is the primary key, so a record has one hold at most. The Hold statement
// builds on that conflict.
std::string holds_sql(const std::string& schema, bool if_not_exists) {
  return std::string("CREATE TABLE ") + (if_not_exists ? "IF NOT EXISTS " : "") + schema +
         ".holds(recno INTEGER PRIMARY KEY, station TEXT NOT NULL, since INTEGER NOT NULL, hash BLOB NOT "
         "NULL)";
}

// Escapes whatever has a meaning in a URI, so a name cannot be read as a parameter: "a b?" becomes
// "a%20b%3F". The mode is "rw" for a file that must exist and "rwc" for one to be made.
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

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

// The hash of a stored image, to tell whether a held record changed.
void image_hash(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // NULL stays NULL, so its comparison with a stored hash is not true and a hold does not count as
  // stale by it.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const void* p = sqlite3_value_blob(argv[0]);
  std::string h = cipher::digest(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  sqlite3_result_blob(ctx, h.data(), static_cast<int>(h.size()), SQLITE_TRANSIENT);
}

int dir_check(const std::string& dir) {
  std::string d = dir.empty() ? "." : dir;
  struct stat st;
  if (stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return err::PathNotFound;
  // SQLite writes its journal beside the file.
  if (access(d.c_str(), W_OK | X_OK) != 0) return err::AccessDenied;
  return err::None;
}

// Opens `path` and takes flock `how` on the file now under that name (a
// create may have replaced it meanwhile). A shared lock waits a while for an
// exclusive one (a rebuild) to end; an exclusive one does not wait.
int lock_file(const std::string& path, int how, int& fd_out) {
  auto deadline = std::chrono::steady_clock::now() + LockWait;
  for (;;) {
    struct stat first;
    // Looked at before the open, so that a device or pipe of that name is not opened at all. The
    // check is repeated on the descriptor, as the name may have changed hands in between.
    if (stat(path.c_str(), &first) == 0 && !S_ISREG(first.st_mode)) return err::InvalidDataFile;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return err::of_errno(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return err::InvalidDataFile;
    }
    // LOCK_NB together with our own polling gives the wait a deadline, which flock itself does not
    // have.
    if (flock(fd, how | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      if (e != EWOULDBLOCK) return err::of_errno(e);
      if (how == LOCK_EX) return err::ExclusiveRequired;
      if (std::chrono::steady_clock::now() >= deadline) return err::SharingViolation;
      std::this_thread::sleep_for(PollInterval);
      continue;
    }
    struct stat now;
    // A lock belongs to the file, not to its name. When create() renamed a new file into place,
    // device or inode number differ, and a lock on the old file would protect nothing.
    if (stat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
      fd_out = fd;
      return err::None;
    }
    ::close(fd); // replaced while we waited: lock the new one
    if (std::chrono::steady_clock::now() >= deadline) return err::SharingViolation;
  }
}

std::string dir_of(const std::string& dir) { return dir.empty() ? "." : dir; }

// A rename is on disk for certain only when its directory has been synced. A failure is not
// reported, as the new file is already in place by then.
void sync_dir(const std::string& dir) {
  int fd = ::open(dir_of(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
}

// Every file of a service goes through a thin layer over the system's VFS,
// so that a test can make writes fail as a full disk or a failing disk would.
struct FaultFile {
  // SQLite hands this struct around as an sqlite3_file, so the base must stay its first member.
  sqlite3_file base;
  WriteFault* fault;
  sqlite3_file* real; // follows this struct in the same allocation
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

// The system's file may have failed to open and then has no methods to close it with.
int ff_close(sqlite3_file* f) {
  return real_of(f)->pMethods ? real_of(f)->pMethods->xClose(real_of(f)) : SQLITE_OK;
}
int ff_read(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
  return real_of(f)->pMethods->xRead(real_of(f), p, n, off);
}
int ff_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  // With `after` at 2, two writes pass and the third fails, as do the later ones, since the count
  // stays at 0. The fault belongs to the service, so writes to its journals count as well.
  WriteFault& w = *reinterpret_cast<FaultFile*>(f)->fault;
  if (w.kind != WriteFault::None) {
    if (w.after <= 0) return w.kind == WriteFault::DiskFull ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    --w.after;
  }
  return real_of(f)->pMethods->xWrite(real_of(f), p, n, off);
}
int ff_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int ff_sync(sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int ff_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int ff_lock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); }
int ff_unlock(sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); }
int ff_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int ff_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int ff_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int ff_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }

// Version 1: no shared memory (the journal is a rollback journal) and no mapping.
const sqlite3_io_methods FaultMethods = {1,          ff_close,  ff_read,   ff_write,  ff_truncate,
                                         ff_sync,    ff_size,   ff_lock,   ff_unlock, ff_reserved,
                                         ff_control, ff_sector, ff_device, nullptr,   nullptr,
                                         nullptr,    nullptr,   nullptr,   nullptr};

struct FaultVfs {
  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  WriteFault* fault = nullptr;
  std::string name;
};

sqlite3_vfs* real_vfs(sqlite3_vfs* v) { return static_cast<FaultVfs*>(v->pAppData)->real; }

int fv_open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* out) {
  auto* fv = static_cast<FaultVfs*>(v->pAppData);
  auto* ff = reinterpret_cast<FaultFile*>(f);
  // SQLite calls xClose whenever the methods are set, even after a failed open. They are therefore
  // null first and set only if the system's VFS set its own.
  ff->base.pMethods = nullptr;
  ff->fault = fv->fault;
  // The room behind the struct comes from szOsFile, which register_vfs() sets to the size of both.
  ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
  ff->real->pMethods = nullptr;
  int rc = fv->real->xOpen(fv->real, name, ff->real, flags, out);
  if (ff->real->pMethods) ff->base.pMethods = &FaultMethods;
  return rc;
}
int fv_delete(sqlite3_vfs* v, const char* n, int sync) { return real_vfs(v)->xDelete(real_vfs(v), n, sync); }
int fv_access(sqlite3_vfs* v, const char* n, int flags, int* out) {
  return real_vfs(v)->xAccess(real_vfs(v), n, flags, out);
}
int fv_full(sqlite3_vfs* v, const char* n, int size, char* out) {
  return real_vfs(v)->xFullPathname(real_vfs(v), n, size, out);
}
int fv_random(sqlite3_vfs* v, int n, char* out) { return real_vfs(v)->xRandomness(real_vfs(v), n, out); }
int fv_sleep(sqlite3_vfs* v, int us) { return real_vfs(v)->xSleep(real_vfs(v), us); }
int fv_time(sqlite3_vfs* v, double* out) { return real_vfs(v)->xCurrentTime(real_vfs(v), out); }
int fv_error(sqlite3_vfs* v, int n, char* out) {
  return real_vfs(v)->xGetLastError ? real_vfs(v)->xGetLastError(real_vfs(v), n, out) : 0;
}
int fv_time64(sqlite3_vfs* v, sqlite3_int64* out) { return real_vfs(v)->xCurrentTimeInt64(real_vfs(v), out); }

struct Meta {
  // The one row of the meta table as read_meta() finds it. has_salt tells an enciphered file,
  // because create() leaves the salt NULL for a plain one.
  int64_t format = 0;
  std::string name;
  int64_t reclen = 0;
  std::string keys;
  bool has_salt = false;
  std::string salt, check;
};

} // namespace

// ---------------------------------------------------------------------------
// The connection and what every file shares.

struct FileService::Impl {
  std::string dir;
  sqlite3* db = nullptr;
  // Only ever counted up, so an alias still waiting in `pending` cannot be given to another file.
  int next_alias = 1;
  // 0 is no transaction, 1 the transaction itself, and more are savepoints within it.
  int depth = 0;  // begin() nesting
  int broken = 0; // error that made SQLite end the open transaction early
  std::optional<std::string> password;
  // Filled by unlock() and new_key(); emptied when the owner password changes.
  std::vector<std::pair<std::string, cipher::Key>> keys; // salt, derived key
  std::vector<std::pair<std::string, int>> pending;      // alias, fd: detach when the transaction ends
  // The files that open() let through. The service's destructor closes those still in here.
  std::set<KeyedFile*> open_files;
  std::string host;

  WriteFault fault;
  FaultVfs vfs;

  explicit Impl(std::string d) : dir(std::move(d)) {
    char h[256] = {};
    if (gethostname(h, sizeof h - 1) != 0) h[0] = '\0';
    host = h;
    register_vfs();
  }
  ~Impl() {
    // The connection goes before the VFS it uses is taken away, and the waiting descriptors are
    // closed only after it.
    if (db) sqlite3_close_v2(db);
    if (vfs.real) sqlite3_vfs_unregister(&vfs.vfs);
    for (auto& p : pending)
      ::close(p.second);
    if (password) cipher::wipe(password->data(), password->size());
  }

  // A VFS of this service's own, over the system's (see FaultFile).
  void register_vfs() {
    sqlite3_initialize();
    vfs.real = sqlite3_vfs_find(nullptr);
    if (!vfs.real) return;
    vfs.fault = &fault;
    char n[64];
    // The address in the name lets several services of one process register side by side.
    std::snprintf(n, sizeof n, "tagomatic-%p", static_cast<void*>(this));
    vfs.name = n;
    sqlite3_vfs& v = vfs.vfs;
    // Version 2 is the first that has xCurrentTimeInt64, which is filled in below.
    v.iVersion = 2;
    v.szOsFile = static_cast<int>(sizeof(FaultFile)) + vfs.real->szOsFile;
    v.mxPathname = vfs.real->mxPathname;
    v.zName = vfs.name.c_str();
    v.pAppData = &vfs;
    v.xOpen = fv_open;
    v.xDelete = fv_delete;
    v.xAccess = fv_access;
    v.xFullPathname = fv_full;
    v.xRandomness = fv_random;
    v.xSleep = fv_sleep;
    v.xCurrentTime = fv_time;
    v.xGetLastError = fv_error;
    v.xCurrentTimeInt64 = fv_time64;
    // A null `real` means that there is no layer: open_db() then uses the system's VFS, and the
    // destructor unregisters nothing.
    if (sqlite3_vfs_register(&v, 0) != SQLITE_OK) vfs.real = nullptr;
  }

  std::string station() const { return host + ":" + std::to_string(getpid()); }
  // Is the station of a hold still running? Only a process of this machine
  // can be asked; one elsewhere is taken to run.
  bool running(const std::string& st) const {
    // A station is "host:pid". The last colon divides it, as a host name might hold one itself. A
    // text that does not parse counts as running, so that a hold is not dropped on a guess.
    auto colon = st.rfind(':');
    if (colon == std::string::npos || st.compare(0, colon, host) != 0) return true;
    char* end = nullptr;
    long pid = std::strtol(st.c_str() + colon + 1, &end, 10);
    if (pid <= 0 || *end != '\0') return true;
    // Signal 0 only asks whether the process exists. EPERM means that it does but belongs to
    // another user, so only ESRCH counts as gone.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
  }

  int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

  int open_db(const std::string& main) {
    // SQLITE_OPEN_URI lets ATTACH take the URIs of uri(). EXRESCODE brings the extended codes that
    // tell a duplicate key from other constraints. NOMUTEX leaves out SQLite's own locking, so the
    // connection must be used by one thread at a time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(main.c_str(), &db, flags, vfs.real ? vfs.name.c_str() : nullptr);
    // Opening reads nothing yet. This first query makes SQLite read the file, so an unusable
    // anchor shows here and connect() can fall back.
    if (rc == SQLITE_OK) rc = exec("SELECT count(*) FROM main.sqlite_schema");
    if (rc != SQLITE_OK) {
      sqlite3_close_v2(db);
      db = nullptr;
    }
    return rc;
  }

  // Makes the connection on first need and keeps it for the life of the service. Where the anchor
  // cannot be opened, as in a directory without write access, a database in memory takes its
  // place; changes across several files are then not atomic over a crash.
  int connect() {
    if (db) return err::None;
    if (open_db(dir_of(dir) + "/" + AnchorName) == SQLITE_OK)
      sweep_super_journals();
    else if (open_db(":memory:") != SQLITE_OK)
      return err::InsufficientMemory;
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Hold, Put and Del call this function in their SQL. DIRECTONLY keeps it out of triggers and
    // views stored in a data file.
    sqlite3_create_function_v2(db, "tago_image_hash", 1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr, image_hash,
                               nullptr, nullptr, nullptr);
    return err::None;
  }

  // A change across files leaves a super-journal beside the anchor while it
  // commits; a crash can leave it behind for ever. One is needed only while a
  // file's journal names it. No station is inside a change across files while
  // we hold the anchor's write lock (begin() takes it), so none is being made.
  void sweep_super_journals() {
    if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return; // another station is busy: next time
    std::vector<std::string> supers, journals;
    // SQLite names a super-journal after the main database, with "-mj" and some digits behind it.
    const std::string prefix = std::string(AnchorName) + "-mj";
    if (DIR* d = ::opendir(dir_of(dir).c_str())) {
      while (const dirent* ent = ::readdir(d)) {
        std::string n = ent->d_name;
        if (n.compare(0, prefix.size(), prefix) == 0)
          supers.push_back(n);
        else if (n.size() > 8 && n.compare(n.size() - 8, 8, "-journal") == 0)
          journals.push_back(n);
      }
      ::closedir(d);
    }
    if (!supers.empty()) {
      // The journals are read whole and simply searched: a journal that belongs to a change across
      // files carries the name of its super-journal as plain text. A super-journal that is named
      // must stay, since SQLite needs it to recover that file.
      std::string named;
      for (const std::string& j : journals)
        named += slurp(dir_of(dir) + "/" + j);
      for (const std::string& m : supers)
        if (named.find(m) == std::string::npos) ::unlink((dir_of(dir) + "/" + m).c_str());
    }
    exec("ROLLBACK");
  }
  static std::string slurp(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
      out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
  }

  std::string owner() const { return password ? *password : owner_password(); }

  // The key of a file with this salt and check value; 5 without the right password.
  int unlock(const std::string& salt, const std::string& check, const std::string& name, cipher::Key& out) {
    std::string probe(CheckText.size(), '\0');
    // A key with the same salt is tried first, so files that share one need the password only once
    // in a run. It must still decipher this file's own check value, which is sealed with the
    // file's name.
    for (auto& [s, k] : keys) {
      if (s == salt && cipher::open(k, check, name + ":check", probe.data(), probe.size()) &&
          probe == CheckText) {
        out = k;
        return err::None;
      }
    }
    std::string pw = owner();
    if (pw.empty()) return err::AccessDenied;
    cipher::Key k;
    bool ok = cipher::derive(pw, salt, k);
    // Wiped before the result is looked at, so that no way out leaves the copy of the password
    // behind.
    cipher::wipe(pw.data(), pw.size());
    if (!ok || !cipher::open(k, check, name + ":check", probe.data(), probe.size()) || probe != CheckText)
      return err::AccessDenied;
    keys.emplace_back(salt, k);
    out = k;
    return err::None;
  }

  // Salt and key for a new file: those already in use in this run, else new ones.
  int new_key(std::string& salt, cipher::Key& out) {
    // Files created in one run share a salt and a key this way, and opening them later takes one
    // derivation for them together.
    if (!keys.empty()) {
      salt = keys.front().first;
      out = keys.front().second;
      return err::None;
    }
    std::string pw = owner();
    if (pw.empty()) return err::AccessDenied;
    salt = cipher::random_salt();
    bool ok = cipher::derive(pw, salt, out);
    cipher::wipe(pw.data(), pw.size());
    if (!ok) return err::AccessDenied;
    keys.emplace_back(salt, out);
    return err::None;
  }

  void detach_now(const std::string& alias, int fd) {
    // Detached first, closed second: closing any descriptor of a file drops the process's POSIX
    // locks on it, and SQLite may still need those until it lets the file go.
    exec("DETACH DATABASE " + alias);
    if (fd >= 0) ::close(fd);
  }
  // Detach leaves the transaction intact only when there is none.
  void detach(const std::string& alias, int fd) {
    // The descriptor waits together with the alias, so the shared lock lasts as long as the
    // database is attached and nobody can rebuild or replace the file before the transaction ends.
    if (depth > 0)
      pending.emplace_back(alias, fd);
    else
      detach_now(alias, fd);
  }
  void end_transaction() {
    // depth must be 0 before the detaching, and SQLite's transaction must have ended already. The
    // list is moved out first so that the loop runs over a list nobody else changes.
    depth = 0;
    broken = 0;
    auto p = std::move(pending);
    pending.clear();
    for (auto& [alias, fd] : p)
      detach_now(alias, fd);
  }
  // After a failed statement: when SQLite rolled the whole transaction back,
  // open a fresh one so that later changes cannot land before commit() reports it.
  void note_failure(int code) {
    // SQLite is in autocommit mode only outside a transaction, so seeing that mode at a depth
    // above 0 means it rolled back by itself, as it may on a full disk. The first error is kept
    // for commit().
    if (depth > 0 && !broken && sqlite3_get_autocommit(db)) {
      broken = code ? code : err::InvalidDataFile;
      exec("BEGIN IMMEDIATE");
    }
  }
};

namespace {

// A database attached under its alias, with the flock that marks the opening.
struct Attachment {
  FileService::Impl* svc = nullptr;
  std::string alias;
  int fd = -1;
  bool attached = false;

  explicit Attachment(FileService::Impl& s) : svc(&s) {}
  // Takes over the duty to detach and close; the source is left with nothing to drop.
  Attachment(Attachment&& o) noexcept
      : svc(o.svc), alias(std::move(o.alias)), fd(std::exchange(o.fd, -1)),
        attached(std::exchange(o.attached, false)) {}
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  ~Attachment() { drop(); }

  void drop() {
    // An attached database may have to wait for the end of the transaction, and its descriptor
    // with it. One that was never attached has only its descriptor to close. A second call finds
    // nothing to do.
    if (attached)
      svc->detach(alias, fd);
    else if (fd >= 0)
      ::close(fd);
    attached = false;
    fd = -1;
  }

  // Attaches the database at `u` (a URI) and sets its durability.
  int attach(const std::string& u) {
    alias = "f" + std::to_string(svc->next_alias++);
    OwnedStmt st(svc->db, "ATTACH DATABASE ?1 AS " + alias);
    if (st.rc != SQLITE_OK) return code_of_sqlite(st.rc);
    int rc;
    {
      Run r(st.s);
      r.bind_text(1, u);
      rc = r.step();
    }
    if (rc != SQLITE_DONE) {
      // SQLite reports its limit on attached databases with a general error code, so only the text
      // tells it apart.
      std::string msg = sqlite3_errmsg(svc->db);
      return msg.find("too many attached") != std::string::npos ? err::TooManyOpenFiles : code_of_sqlite(rc);
    }
    attached = true;
    // A committed change must survive a crash: full syncs, and a rollback
    // journal (a WAL would not commit several files as one).
    rc = svc->exec("PRAGMA " + alias + ".journal_mode=DELETE");
    if (rc == SQLITE_OK) rc = svc->exec("PRAGMA " + alias + ".synchronous=FULL");
    return code_of_sqlite(rc);
  }
};

// Runs a few statements as one change: rolled back unless released.
struct Savepoint {
  FileService::Impl& svc;
  bool open = false;
  // Outside a transaction a savepoint opens one and its release commits it; inside, it is one step
  // of the outer change. The same code therefore serves add(), create(), build() and the guarded
  // writes, with or without begin().
  explicit Savepoint(FileService::Impl& s) : svc(s) { open = svc.exec("SAVEPOINT kf") == SQLITE_OK; }
  ~Savepoint() {
    if (open) {
      svc.exec("ROLLBACK TO kf");
      svc.exec("RELEASE kf");
    }
  }
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  int release() {
    int rc = svc.exec("RELEASE kf");
    // A failed release leaves the savepoint marked open, so the destructor still rolls it back.
    if (rc == SQLITE_OK) open = false;
    return rc;
  }
};

// Reads the meta row and tells a file that is not ours from one that cannot be read just now. A
// missing table or column fails in the prepare and counts as an invalid data file; a lock, denied
// access or lack of memory keeps its own code.
int read_meta(FileService::Impl& s, const std::string& alias, Meta& m) {
  OwnedStmt st(s.db, "SELECT format, name, reclen, keys, salt, check_value FROM " + alias + ".meta");
  if (st.rc != SQLITE_OK) {
    int c = code_of_sqlite(st.rc);
    return c == err::FileAlreadyLocked || c == err::AccessDenied || c == err::InsufficientMemory
               ? c
               : err::InvalidDataFile;
  }
  Run r(st.s);
  int rc = r.step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? err::InvalidDataFile : code_of_sqlite(rc);
  m.format = r.i64(0);
  m.name = r.text(1);
  m.reclen = r.i64(2);
  m.keys = r.text(3);
  m.has_salt = !r.is_null(4);
  m.salt = std::string(r.blob(4));
  m.check = std::string(r.blob(5));
  // There must be exactly one row. A second one is as wrong as none.
  return r.step() == SQLITE_DONE ? err::None : err::InvalidDataFile;
}

// Is this database a file of this declaration (whatever its keys)?
int check_layout(const FileDecl& d, const Meta& m) {
  // What a rebuild cannot mend: another format, name or record length, or a file enciphered
  // against its declaration. The declaration's own keys are checked here too, before anything is
  // read through them.
  if (m.format != FormatVersion || m.name != d.name || m.reclen != d.reclen || m.has_salt != d.enciphered ||
      !keys_fit(d))
    return err::InvalidDataFile;
  return err::None;
}

// Are the key structures there, and built for the declared keys? Reads the
// schema only, never the records.
int check_keys(FileService::Impl& s, const std::string& alias, const FileDecl& d, const Meta& m) {
  OwnedStmt st(s.db, "SELECT type, name, sql FROM " + alias +
                         ".sqlite_schema WHERE tbl_name IN ('records', 'holds')");
  if (st.rc != SQLITE_OK) return code_of_sqlite(st.rc);
  bool records = false, holds = false;
  std::set<std::string> indexes;
  Run r(st.s);
  int rc;
  while ((rc = r.step()) == SQLITE_ROW) {
    std::string type = r.text(0), name = r.text(1);
    if (type == "table" && name == "records") records = true;
    if (type == "table" && name == "holds") holds = true;
    // Indexes that SQLite makes by itself have no SQL text and are left out.
    if (type == "index" && !r.is_null(2)) indexes.insert(r.text(2));
  }
  if (rc != SQLITE_DONE) return code_of_sqlite(rc);
  if (!records) return err::InvalidDataFile;
  // Without records there is nothing to rebuild from, hence the other code above. Missing holds,
  // other keys or a missing index can be made anew by build() from the images.
  if (!holds || m.keys != key_signature(d)) return err::MustRebuild;
  for (std::size_t i = 0; i < d.keys.size(); ++i)
    if (!indexes.count(index_sql(d, static_cast<int>(i)))) return err::MustRebuild;
  return err::None;
}

} // namespace

// ---------------------------------------------------------------------------
// One open file.

struct KeyedFile::Impl {
  // Statements kept prepared while the file is open.
  enum Fixed { Get, Add, AddAt, Seal, Put, Del, Unhold, Hold, Exists, Count, HeldBy, NFixed };
  // Per key: reading on (with the image) or only moving (skip, eof), forward
  // or back, from an end or from the cursor's bound; and the duplicate test.
  enum PerKey {
    NextStart,
    NextFrom,
    PrevEnd,
    PrevFrom,
    MoveNextStart,
    MoveNextFrom,
    MovePrevEnd,
    MovePrevFrom,
    Dup,
    NPerKey
  };

  // The cursor stands in a gap: before every entry (Start), after every entry
  // (End), or just before the first entry not less than (value, recno).
  struct Cursor {
    // -1 until set() chooses a key; reading on, skipping and eof() test for it first.
    int key = -1;
    enum class At { Start, Bound, End } at = At::Start;
    Value value;
    int64_t recno = 0;
  };

  FileService::Impl& svc;
  const FileDecl& decl;
  Attachment at;
  // Taken from the declaration; check_layout() has made sure that the file agrees.
  bool sealed = false;
  cipher::Key key;
  std::vector<sqlite3_stmt*> stmts;
  Cursor cur;
  // The records this opening has put on hold. release() walks through them, and a write that
  // succeeds takes its record out.
  std::set<int64_t> held;

  Impl(FileService::Impl& s, const FileDecl& d, Attachment a)
      : svc(s), decl(d), at(std::move(a)), sealed(d.enciphered),
        stmts(NFixed + d.keys.size() * NPerKey, nullptr) {}
  ~Impl() {
    // The statements name the alias, so they go before the database is detached.
    for (sqlite3_stmt* s : stmts)
      sqlite3_finalize(s);
    at.drop();
  }

  const std::string& A() const { return at.alias; }

  // Builds the SQL of one slot. The numbers of the parameters are a contract with the callers: Put
  // and Del take the record number as 1, the station as 3 and the staleness limit as 4; Put also
  // takes the image as 2 and the keys from 5 on. Add has its keys from 2 on and AddAt from 3 on.
  std::string sql_of(std::size_t slot) const {
    std::string t = A() + ".records";
    auto hold_free = [&](const char* img) {
      // no other station holds the record, unless its hold is stale (past the
      // limit, the record unchanged since)
      return std::string(" AND NOT EXISTS (SELECT 1 FROM ") + A() +
             ".holds h WHERE h.recno = ?1 AND h.station <> ?3" +
             " AND NOT (h.since < ?4 AND h.hash = tago_image_hash(" + img + ")))";
    };
    std::string cols, params;
    for (std::size_t i = 0; i < decl.keys.size(); ++i) {
      cols += ", " + col(static_cast<int>(i));
      params += ", ?" + std::to_string(i + 5);
    }
    switch (slot) {
    case Get: return "SELECT image FROM " + t + " WHERE recno = ?1";
    case Add: {
      std::string p;
      for (std::size_t i = 0; i < decl.keys.size(); ++i)
        p += ", ?" + std::to_string(i + 2);
      return "INSERT INTO " + t + "(image" + cols + ") VALUES(?1" + p + ")";
    }
    case AddAt: {
      std::string p;
      for (std::size_t i = 0; i < decl.keys.size(); ++i)
        p += ", ?" + std::to_string(i + 3);
      return "INSERT INTO " + t + "(recno, image" + cols + ") VALUES(?1, ?2" + p + ")";
    }
    case Seal: return "UPDATE " + t + " SET image = ?2 WHERE recno = ?1";
    case Put: {
      std::string set = "image = ?2";
      for (std::size_t i = 0; i < decl.keys.size(); ++i)
        set += ", " + col(static_cast<int>(i)) + " = ?" + std::to_string(i + 5);
      return "UPDATE " + t + " SET " + set + " WHERE recno = ?1" + hold_free("records.image");
    }
    case Del: return "DELETE FROM " + t + " WHERE recno = ?1" + hold_free("records.image");
    // An unbound parameter 2 is NULL and removes the hold whoever has it; a bound one removes only
    // that station's.
    case Unhold: return "DELETE FROM " + A() + ".holds WHERE recno = ?1 AND (?2 IS NULL OR station = ?2)";
    // Changes one row when the hold is had, and none when the record is missing or another
    // station's hold still counts. Our own hold is renewed. With a limit of 600 at time 10000, a
    // foreign hold from 9300 is past it (9300 < 9400) and is taken over if the image still has the
    // hash noted then.
    case Hold:
      return "INSERT INTO " + A() +
             ".holds(recno, station, since, hash) SELECT recno, ?2, ?3, tago_image_hash(image) FROM " + t +
             " WHERE recno = ?1 ON CONFLICT(recno) DO UPDATE SET station = excluded.station, since = "
             "excluded.since," +
             " hash = excluded.hash WHERE holds.station = excluded.station OR (holds.since < ?4 AND "
             "holds.hash = excluded.hash)";
    case Exists: return "SELECT 1 FROM " + t + " WHERE recno = ?1";
    case Count: return "SELECT count(*) FROM " + t;
    case HeldBy: return "SELECT station FROM " + A() + ".holds WHERE recno = ?1 AND station <> ?2";
    default: break;
    }
    // The inverse of key_stmt(). With 11 fixed slots and 9 per key, slot 28 is 17 past the fixed
    // ones: key 1, kind 8, the duplicate test.
    std::size_t k = (slot - NFixed) / NPerKey;
    auto kind = static_cast<PerKey>((slot - NFixed) % NPerKey);
    std::string c = col(static_cast<int>(k));
    // Repeats the WHERE of the partial index, without which SQLite could not use that index.
    std::string nn = decl.keys[k].omit_blank ? c + " IS NOT NULL AND " : "";
    std::string nn_only = decl.keys[k].omit_blank ? " WHERE " + c + " IS NOT NULL" : "";
    // Holds only while the four reading kinds stand before the four moving ones in PerKey.
    bool image = kind < MoveNextStart;
    std::string what = "SELECT " + c + ", recno" + (image ? ", image" : "") + " FROM " + t;
    // The record number breaks ties among equal values in both directions, so that each entry has
    // one fixed place.
    std::string asc = " ORDER BY 1, 2 LIMIT 1 OFFSET ?3", desc = " ORDER BY 1 DESC, 2 DESC LIMIT 1 OFFSET ?3";
    // From a bound, two index seeks: the rest of the bound's value, then the
    // values beyond it. (A row-value comparison would walk duplicates.)
    switch (kind) {
    case NextStart:
    case MoveNextStart: return what + nn_only + " ORDER BY 1, 2 LIMIT 1 OFFSET ?1";
    case PrevEnd:
    case MovePrevEnd: return what + nn_only + " ORDER BY 1 DESC, 2 DESC LIMIT 1 OFFSET ?1";
    case NextFrom:
    case MoveNextFrom:
      return what + " WHERE " + nn + c + " = ?1 AND recno >= ?2 UNION ALL " + what + " WHERE " + nn + c +
             " > ?1" + asc;
    case PrevFrom:
    case MovePrevFrom:
      return what + " WHERE " + nn + c + " = ?1 AND recno < ?2 UNION ALL " + what + " WHERE " + nn + c +
             " < ?1" + desc;
    // The number left out is that of the current record, which may keep its own value.
    case Dup: return "SELECT 1 FROM " + t + " WHERE " + c + " = ?1 AND recno <> ?2 LIMIT 1";
    case NPerKey: break;
    }
    return {};
  }

  // The statement of a slot, prepared on first use; null (rc set) on failure.
  sqlite3_stmt* stmt(std::size_t slot, int& rc) {
    if (!stmts[slot]) {
      // The persistent flag tells SQLite that the statement will be kept for many uses. One that
      // fails to prepare leaves its slot null and is tried again at the next call.
      rc = sqlite3_prepare_v3(svc.db, sql_of(slot).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmts[slot],
                              nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(stmts[slot]);
        stmts[slot] = nullptr;
        return nullptr;
      }
    }
    rc = SQLITE_OK;
    return stmts[slot];
  }
  sqlite3_stmt* key_stmt(int k, PerKey kind, int& rc) {
    return stmt(NFixed + static_cast<std::size_t>(k) * NPerKey + kind, rc);
  }

  // Handed to the cipher at sealing and at opening, such as "NAME:12" for record 12. Both sides
  // must build it alike, so the declared name and the record number of an enciphered record cannot
  // change without sealing it anew.
  std::string ad(int64_t recno) const { return std::string(decl.name) + ":" + std::to_string(recno); }

  std::string encode(const void* buf, int64_t recno) const {
    if (sealed) return cipher::seal(key, buf, static_cast<std::size_t>(decl.reclen), ad(recno));
    return std::string(static_cast<const char*>(buf), static_cast<std::size_t>(decl.reclen));
  }
  bool decode(std::string_view stored, int64_t recno, void* buf) const {
    if (sealed) return cipher::open(key, stored, ad(recno), buf, static_cast<std::size_t>(decl.reclen));
    // A plain image is sound when it has the declared length; that is its only test.
    if (stored.size() != static_cast<std::size_t>(decl.reclen)) return false;
    std::memcpy(buf, stored.data(), stored.size());
    return true;
  }

  // The entry `skip` entries on from the cursor (forward or back). Returns an
  // error code; found tells whether there was one.
  int seek(bool forward, int64_t skip, bool with_image, Value& v, int64_t& recno, std::string& image,
           bool& found) {
    found = false;
    using At = Cursor::At;
    // Nothing lies beyond the end the cursor stands at. Such a cursor stays there until it is set
    // again or moved the other way.
    if (cur.at == (forward ? At::End : At::Start)) return err::None;
    bool from = cur.at == At::Bound;
    PerKey kind = forward ? (from ? NextFrom : NextStart) : (from ? PrevFrom : PrevEnd);
    // The moving kinds follow the reading ones in the same order, 4 further on: PrevFrom (3)
    // becomes MovePrevFrom (7).
    if (!with_image) kind = static_cast<PerKey>(kind + MoveNextStart);
    int rc;
    sqlite3_stmt* s = key_stmt(cur.key, kind, rc);
    if (!s) return code_of_sqlite(rc);
    Run r(s);
    if (from) {
      bind_value(r, 1, cur.value);
      r.bind(2, cur.recno);
      r.bind(3, skip);
    } else {
      r.bind(1, skip);
    }
    rc = r.step();
    // No entry is not an error: `found` stays false and the caller decides what that means.
    if (rc == SQLITE_DONE) return err::None;
    if (rc != SQLITE_ROW) return code_of_sqlite(rc);
    v = column_value(r, 0, decl.keys[static_cast<std::size_t>(cur.key)]);
    // A damaged record has no key value: it sorts before every value.
    if (v.number && r.is_null(0)) v.n = std::numeric_limits<int64_t>::min();
    recno = r.i64(1);
    if (with_image) image = std::string(r.blob(2));
    found = true;
    return err::None;
  }

  void move_past(bool forward, Value v, int64_t recno) {
    // Puts the gap behind the entry just passed, seen in the direction of travel. After next() on
    // record 7 the bound is 8, and previous() asks for numbers below 8 and returns 7 again. After
    // previous() on 7 the bound is 7, and next() returns it once more.
    cur.at = Cursor::At::Bound;
    cur.value = std::move(v);
    cur.recno = forward ? recno + 1 : recno;
  }

  // Is the record there at all?
  int exists(int64_t recno, bool& yes) {
    int rc;
    sqlite3_stmt* s = stmt(Exists, rc);
    if (!s) return code_of_sqlite(rc);
    Run r(s);
    r.bind(1, recno);
    rc = r.step();
    yes = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? err::None : code_of_sqlite(rc);
  }

  // Damaged records passed over, each told once while the file is open.
  std::vector<int32_t> damaged;
  std::set<int64_t> told;
  void note_damaged(int64_t recno) {
    if (told.insert(recno).second) damaged.push_back(static_cast<int32_t>(recno));
  }

  // For statements that may have cost the whole transaction: besides giving the code, it lets the
  // service see whether SQLite rolled back. It must run right after the failure, before other
  // statements.
  int fail(int rc) {
    int c = code_of_sqlite(rc);
    svc.note_failure(c);
    return c;
  }
};

// ---------------------------------------------------------------------------

KeyedFile::KeyedFile(FileService& svc, const FileDecl& decl) : svc_(svc), decl_(decl) {}

KeyedFile::~KeyedFile() {
  if (impl_) close();
}

bool KeyedFile::is_open() const { return impl_ != nullptr; }

// Goes from the cheap checks to the dear ones: directory, connection, shared lock, attach, meta
// row, layout, password, keys. impl_ is set only at the very end, so a failure anywhere leaves the
// file closed, and the Attachment undoes lock and attach.
void KeyedFile::open() {
  ErrorState& e = svc_.err();
  if (impl_) return e.set(err::FileAlreadyOpen);
  FileService::Impl& s = svc_.impl();
  if (s.depth > 0) return e.set(err::FileAlreadyLocked); // SQLite attaches only outside a transaction
  if (int c = dir_check(s.dir)) return e.set(c);
  if (int c = s.connect()) return e.set(c);
  Attachment a(s);
  // The shared lock is kept while the file is open. It is what makes create() and build()
  // elsewhere fail with ExclusiveRequired.
  if (int c = lock_file(svc_.path(decl_.name), LOCK_SH, a.fd)) return e.set(c);
  if (int c = a.attach(uri(svc_.path(decl_.name), "rw"))) return e.set(c);
  Meta m;
  if (int c = read_meta(s, a.alias, m)) return e.set(c);
  if (int c = check_layout(decl_, m)) return e.set(c);
  auto impl = std::make_unique<Impl>(s, decl_, std::move(a));
  if (decl_.enciphered)
    if (int c = s.unlock(m.salt, m.check, decl_.name, impl->key)) return e.set(c);
  // Last of the checks, so MustRebuild is told only of a file that is ours and whose password was
  // right.
  if (int c = check_keys(s, impl->A(), decl_, m)) return e.set(c);
  impl_ = std::move(impl);
  s.open_files.insert(this);
  current_ = 0;
  e.clear();
}

void KeyedFile::close() {
  ErrorState& e = svc_.err();
  if (impl_) {
    // The holds must go while the statements still exist. The error state is cleared at the end,
    // so close() itself reports nothing.
    release();
    impl_.reset();
    svc_.impl().open_files.erase(this);
  }
  current_ = 0;
  e.clear();
}

void KeyedFile::create() {
  ErrorState& e = svc_.err();
  // An opening of our own would hold the shared lock and make the exclusive one below fail.
  if (impl_) close();
  FileService::Impl& s = svc_.impl();
  if (s.depth > 0) return e.set(err::FileAlreadyLocked);
  if (!keys_fit(decl_)) return e.set(err::InvalidDataFile);
  if (int c = dir_check(s.dir)) return e.set(c);
  if (int c = s.connect()) return e.set(c);

  // Both stay empty for a plain file. For an enciphered one the password is asked for here, before
  // anything on disk is touched.
  std::string salt, check;
  if (decl_.enciphered) {
    cipher::Key key;
    if (int c = s.new_key(salt, key)) return e.set(c);
    check = cipher::seal(key, CheckText.data(), CheckText.size(), std::string(decl_.name) + ":check");
  }

  // Replacing a file that another station has open would cut it off from
  // every later change: the file must be ours alone.
  const std::string path = svc_.path(decl_.name);
  int old_fd = -1;
  struct stat st;
  // lstat sees a link even when its target is missing, so lock_file() then gets to report the
  // problem. A file that does not exist yet needs no lock.
  if (lstat(path.c_str(), &st) == 0)
    if (int c = lock_file(path, LOCK_EX, old_fd)) return e.set(c);
  struct OldLock {
    int& fd;
    ~OldLock() {
      if (fd >= 0) ::close(fd);
    }
  } old_lock{old_fd};

  // Built aside and renamed into place, so that no station sees half a file.
  const std::string tmp = svc_.path("." + std::string(decl_.name) + "." + std::to_string(getpid()) + ".new");
  ::unlink(tmp.c_str());
  ::unlink((tmp + "-journal").c_str());
  {
    Attachment a(s);
    if (int c = a.attach(uri(tmp, "rwc"))) {
      a.drop();
      ::unlink(tmp.c_str());
      return e.set(c);
    }
    const std::string& A = a.alias;
    int rc;
    {
      // Tables, indexes and the meta row become one commit. The block ends before the detach
      // below, which needs the transaction to be over.
      Savepoint sp(s);
      rc = s.exec(
          "CREATE TABLE " + A +
          ".meta(format INTEGER NOT NULL, name TEXT NOT NULL, reclen INTEGER NOT NULL, keys TEXT NOT NULL,"
          " salt BLOB, check_value BLOB)");
      if (rc == SQLITE_OK) rc = s.exec(records_sql(decl_, A, "records"));
      for (std::size_t i = 0; rc == SQLITE_OK && i < decl_.keys.size(); ++i)
        rc = s.exec(index_sql(decl_, static_cast<int>(i), A));
      if (rc == SQLITE_OK) rc = s.exec(holds_sql(A, false));
      if (rc == SQLITE_OK) {
        OwnedStmt ins(s.db, "INSERT INTO " + A + ".meta VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        rc = ins.rc;
        if (rc == SQLITE_OK) {
          Run r(ins.s);
          r.bind(1, FormatVersion);
          r.bind_text(2, decl_.name);
          r.bind(3, decl_.reclen);
          r.bind_text(4, key_signature(decl_));
          // Left unbound, both columns stay NULL, and that marks the file as a plain one.
          if (decl_.enciphered) {
            r.bind_blob(5, salt);
            r.bind_blob(6, check);
          }
          rc = r.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(s.db);
        }
      }
      if (rc == SQLITE_OK) rc = sp.release();
    }
    // Detached before the rename, so SQLite has no file open under the temporary name when it goes
    // away.
    a.drop();
    if (rc != SQLITE_OK) {
      ::unlink(tmp.c_str());
      return e.set(code_of_sqlite(rc));
    }
  }
  // A journal left by the old file must never be played into the new one.
  ::unlink((path + "-journal").c_str());
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int c = err::of_errno(errno);
    ::unlink(tmp.c_str());
    return e.set(c);
  }
  sync_dir(s.dir);
  e.clear();
}

// Copies the records into a new table with the key values worked out afresh, puts it in the place
// of the old one and makes the indexes. It happens in one savepoint, so an error or a crash leaves
// the file as it was. The damaged records passed on the way can be fetched with take_damaged().
void KeyedFile::build() {
  ErrorState& e = svc_.err();
  if (impl_) close();
  damaged_.clear();
  FileService::Impl& s = svc_.impl();
  if (s.depth > 0) return e.set(err::FileAlreadyLocked);
  if (int c = dir_check(s.dir)) return e.set(c);
  if (int c = s.connect()) return e.set(c);
  Attachment a(s);
  const std::string path = svc_.path(decl_.name);
  // The exclusive lock means that no other opening exists, on which the clearing of the holds
  // below relies too.
  if (int c = lock_file(path, LOCK_EX, a.fd)) return e.set(c);
  if (int c = a.attach(uri(path, "rw"))) return e.set(c);
  Meta m;
  if (int c = read_meta(s, a.alias, m)) return e.set(c);
  // The layout is checked but not check_keys(), as stale keys are the very reason to come here.
  if (int c = check_layout(decl_, m)) return e.set(c);
  Impl f(s, decl_, std::move(a)); // for decoding only; never registered as open
  if (decl_.enciphered)
    if (int c = s.unlock(m.salt, m.check, decl_.name, f.key)) return e.set(c);
  const std::string A = f.A();

  int code = err::None;
  {
    Savepoint sp(s);
    // The highest record number ever given. The new table counts only what is copied into it, so
    // with records 1 to 5 left of 9 it would give 6 next; carried over, the next is 10.
    int64_t seq = 0;
    {
      // Where the counter cannot be read, the highest number found while copying stands in for it.
      OwnedStmt q(s.db, "SELECT seq FROM " + A + ".sqlite_sequence WHERE name = 'records'");
      if (q.rc == SQLITE_OK) {
        Run r(q.s);
        if (r.step() == SQLITE_ROW) seq = r.i64(0);
      }
    }
    int rc = s.exec("DROP TABLE IF EXISTS " + A + ".records_new");
    if (rc == SQLITE_OK) rc = s.exec(records_sql(decl_, A, "records_new"));
    if (rc == SQLITE_OK) {
      // Both statements end with this block. A read still open on the old table would keep it from
      // being dropped.
      OwnedStmt rd(s.db, "SELECT recno, image FROM " + A + ".records ORDER BY recno");
      std::string p;
      for (std::size_t i = 0; i < decl_.keys.size(); ++i)
        p += ", " + col(static_cast<int>(i));
      std::string q;
      for (std::size_t i = 0; i < decl_.keys.size(); ++i)
        q += ", ?" + std::to_string(i + 3);
      OwnedStmt wr(s.db, "INSERT INTO " + A + ".records_new(recno, image" + p + ") VALUES(?1, ?2" + q + ")");
      rc = rd.rc != SQLITE_OK ? rd.rc : wr.rc;
      if (rc == SQLITE_OK) {
        // Only the key values are taken from the deciphered copy; the stored image is carried over
        // byte for byte and is not sealed again.
        std::vector<unsigned char> buf(static_cast<std::size_t>(decl_.reclen));
        Run r(rd.s);
        while ((rc = r.step()) == SQLITE_ROW) {
          int64_t recno = r.i64(0);
          seq = std::max(seq, recno);
          // A damaged record is kept as it is, without key entries, so that
          // it may still be recovered.
          const bool sound = f.decode(r.blob(1), recno, buf.data());
          if (!sound) damaged_.push_back(static_cast<int32_t>(recno));
          Run w(wr.s);
          w.bind(1, recno);
          w.bind_blob(2, r.blob(1));
          for (std::size_t i = 0; i < decl_.keys.size(); ++i)
            if (sound)
              bind_entry(w, static_cast<int>(i) + 3, decl_.keys[i], key_value(decl_.keys[i], buf.data()));
            else
              w.bind_null(static_cast<int>(i) + 3);
          if (w.step() != SQLITE_DONE) {
            rc = sqlite3_extended_errcode(s.db);
            break;
          }
        }
        // Running out of rows is the good end of the loop; other codes stay and stop the steps
        // that follow.
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
      }
    }
    if (!code && rc == SQLITE_OK) rc = s.exec("DROP TABLE " + A + ".records");
    if (!code && rc == SQLITE_OK) rc = s.exec("ALTER TABLE " + A + ".records_new RENAME TO records");
    for (std::size_t i = 0; !code && rc == SQLITE_OK && i < decl_.keys.size(); ++i)
      rc = s.exec(index_sql(decl_, static_cast<int>(i), A));
    if (rc != SQLITE_OK && !code) rc = sqlite3_extended_errcode(s.db);
    // Renaming the table left a counter row for the copied records, which must go before the true
    // value is put in.
    if (!code && rc == SQLITE_OK) rc = s.exec("DELETE FROM " + A + ".sqlite_sequence WHERE name = 'records'");
    if (!code && rc == SQLITE_OK)
      rc = s.exec("INSERT INTO " + A + ".sqlite_sequence(name, seq) VALUES('records', " +
                  std::to_string(seq) + ")");
    // Nobody else has the file open: every hold left in it is stale.
    if (!code && rc == SQLITE_OK) rc = s.exec(holds_sql(A, true));
    if (!code && rc == SQLITE_OK) rc = s.exec("DELETE FROM " + A + ".holds");
    if (!code && rc == SQLITE_OK) {
      // The signature is written in the same savepoint as the indexes, so a file cannot claim keys
      // it was not built for.
      OwnedStmt up(s.db, "UPDATE " + A + ".meta SET keys = ?1");
      rc = up.rc;
      if (rc == SQLITE_OK) {
        Run r(up.s);
        r.bind_text(1, key_signature(decl_));
        rc = r.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(s.db);
      }
    }
    if (!code && rc == SQLITE_OK) rc = sp.release();
    if (!code && rc != SQLITE_OK) code = code_of_sqlite(rc);
  }
  if (code) return e.set(code);
  e.clear();
}

// Reads a record by its number, without touching the cursor. Success makes it the current record
// for put() and del(); a missing one leaves no current record, so that a later write cannot hit
// the one before.
void KeyedFile::get(int32_t recno, void* buf) {
  ErrorState& e = svc_.err();
  if (!impl_) return e.set(err::FileNotOpen);
  int rc;
  sqlite3_stmt* s = impl_->stmt(Impl::Get, rc);
  if (!s) return e.set(code_of_sqlite(rc));
  Run r(s);
  r.bind(1, recno);
  rc = r.step();
  if (rc == SQLITE_DONE) {
    current_ = 0;
    return e.set(err::RecordNotFound);
  }
  if (rc != SQLITE_ROW) return e.set(impl_->fail(rc));
  // Decoding checks the image, so a damaged record is reported and does not become the current
  // one.
  if (!impl_->decode(r.blob(0), recno, buf)) return e.set(err::InvalidDataFile);
  current_ = recno;
  e.clear();
}

void KeyedFile::set(int key) {
  ErrorState& e = svc_.err();
  if (!impl_) return e.set(err::FileNotOpen);
  if (key < 0 || key >= static_cast<int>(decl_.keys.size())) return e.set(err::EntryNotFound);
  // Before the first entry. next() gives the lowest one, and previous() finds nothing.
  impl_->cur = Impl::Cursor{key, Impl::Cursor::At::Start, {}, 0};
  e.clear();
}

void KeyedFile::set(int key, const void* buf, int32_t recno) {
  ErrorState& e = svc_.err();
  if (!impl_) return e.set(err::FileNotOpen);
  if (key < 0 || key >= static_cast<int>(decl_.keys.size())) return e.set(err::EntryNotFound);
  // Puts the cursor just before the first entry at or above the key value in `buf`. With equal
  // values the record number decides: for 5, next() skips the equal entries numbered 1 to 4, and
  // previous() starts with the highest of those.
  impl_->cur = Impl::Cursor{key, Impl::Cursor::At::Bound,
                            key_value(decl_.keys[static_cast<std::size_t>(key)], buf), recno};
  e.clear();
}

namespace {
// A record whose image cannot be read is passed over (and noted), so that one
// damaged record does not hide the rest of the file.
void read_on(KeyedFile::Impl& f, ErrorState& e, bool forward, void* buf, int32_t& current) {
  if (f.cur.key < 0) return e.set(err::RecordNotAvailable);
  for (;;) {
    Value v;
    int64_t recno = 0;
    std::string image;
    bool found = false;
    if (int c = f.seek(forward, 0, true, v, recno, image, found)) return e.set(c);
    // The cursor has not moved, so an entry added behind it later will still be found.
    if (!found) return e.set(err::RecordNotAvailable);
    // Moved before the decoding, as a damaged record would otherwise be found again for ever.
    f.move_past(forward, std::move(v), recno);
    if (f.decode(image, recno, buf)) {
      current = static_cast<int32_t>(recno);
      return e.clear();
    }
    f.note_damaged(recno);
  }
}
} // namespace

void KeyedFile::next(void* buf) {
  if (!impl_) return svc_.err().set(err::FileNotOpen);
  read_on(*impl_, svc_.err(), true, buf, current_);
}

void KeyedFile::previous(void* buf) {
  if (!impl_) return svc_.err().set(err::FileNotOpen);
  read_on(*impl_, svc_.err(), false, buf, current_);
}

// Moves over n entries without reading them, backward when n is negative. Going past the last one
// is no error; the cursor then stands at that end, and only the next read tells.
void KeyedFile::skip(int n) {
  ErrorState& e = svc_.err();
  if (!impl_) return e.set(err::FileNotOpen);
  Impl& f = *impl_;
  if (f.cur.key < 0) return e.set(err::RecordNotAvailable);
  if (n != 0) {
    bool forward = n > 0;
    // Widened before the sign is turned, as the lowest int has no positive counterpart.
    int64_t count = forward ? n : -static_cast<int64_t>(n);
    Value v;
    int64_t recno = 0;
    std::string image;
    bool found = false;
    // The n-th entry is n - 1 beyond the nearest: skip(3) looks with offset 2 and stops behind the
    // third.
    if (int c = f.seek(forward, count - 1, false, v, recno, image, found)) return e.set(c);
    if (found)
      f.move_past(forward, std::move(v), recno);
    else
      f.cur.at = forward ? Impl::Cursor::At::End : Impl::Cursor::At::Start;
  }
  e.clear();
}

// Looks for an entry ahead without moving the cursor. An error, a closed file or a key not chosen
// yet count as the end too, so a loop on eof() stops.
bool KeyedFile::eof() {
  ErrorState& e = svc_.err();
  if (!impl_) {
    e.set(err::FileNotOpen);
    return true;
  }
  Impl& f = *impl_;
  e.clear();
  if (f.cur.key < 0) return true;
  Value v;
  int64_t recno = 0;
  std::string image;
  bool found = false;
  if (int c = f.seek(true, 0, false, v, recno, image, found)) {
    e.set(c);
    return true;
  }
  return !found;
}

void KeyedFile::add(const void* buf, int32_t at) {
  ErrorState& e = svc_.err();
  if (!impl_) return e.set(err::FileNotOpen);
  Impl& f = *impl_;
  int rc;
  // A given number is known beforehand, so one INSERT with the finished image is enough and needs
  // no savepoint. A number in use fails as a duplicate key.
  if (at > 0) {
    sqlite3_stmt* ins = f.stmt(Impl::AddAt, rc);
    if (!ins) return e.set(code_of_sqlite(rc));
    Run r(ins);
    r.bind(1, at);
    r.bind_blob(2, f.encode(buf, at));
    for (std::size_t i = 0; i < decl_.keys.size(); ++i)
      bind_entry(r, static_cast<int>(i) + 3, decl_.keys[i], key_value(decl_.keys[i], buf));
    if (r.step() != SQLITE_DONE) return e.set(f.fail(sqlite3_extended_errcode(f.svc.db)));
    current_ = at;
    return e.clear();
  }
  sqlite3_stmt* ins = f.stmt(Impl::Add, rc);
  sqlite3_stmt* seal = ins && f.sealed ? f.stmt(Impl::Seal, rc) : nullptr;
  if (!ins || (f.sealed && !seal)) return e.set(code_of_sqlite(rc));
  // Adding an enciphered record takes two statements. Without the savepoint a failure between them
  // would leave a record with an empty image.
  Savepoint sp(f.svc);
  int64_t recno;
  {
    Run r(ins);
    // An enciphered image is bound to its record number, known only once added.
    if (f.sealed)
      r.bind_blob(1, "");
    else
      r.bind_blob(1, f.encode(buf, 0));
    for (std::size_t i = 0; i < decl_.keys.size(); ++i)
      bind_entry(r, static_cast<int>(i) + 2, decl_.keys[i], key_value(decl_.keys[i], buf));
    if (r.step() != SQLITE_DONE) return e.set(f.fail(sqlite3_extended_errcode(f.svc.db)));
    // Read before another insert on this connection can change it.
    recno = sqlite3_last_insert_rowid(f.svc.db);
  }
  if (f.sealed) {
    Run r(seal);
    r.bind(1, recno);
    r.bind_blob(2, f.encode(buf, recno));
    if (r.step() != SQLITE_DONE) return e.set(f.fail(sqlite3_extended_errcode(f.svc.db)));
  }
  if ((rc = sp.release()) != SQLITE_OK) return e.set(f.fail(rc));
  current_ = static_cast<int32_t>(recno);
  e.clear();
}

namespace {
// Runs a rewrite or delete of `recno` that another station's hold may keep
// back: waits for the hold to end or grow stale (outside a transaction; in
// one, waiting could lock the holder out, so it fails with 43).
template <class Bind>
int write_unheld(KeyedFile::Impl& f, std::size_t slot, int64_t recno, int hold_limit, Bind bind_rest) {
  int rc;
  sqlite3_stmt* w = f.stmt(slot, rc);
  sqlite3_stmt* unhold = w ? f.stmt(KeyedFile::Impl::Unhold, rc) : nullptr;
  if (!w || !unhold) return code_of_sqlite(rc);
  const std::string station = f.svc.station();
  for (;;) {
    {
      // When nothing was changed the savepoint ends with this block, before the sleep. Outside a
      // transaction no lock is then kept while waiting, and the holder can finish.
      Savepoint sp(f.svc);
      int changed;
      {
        Run r(w);
        r.bind(1, recno);
        r.bind_text(3, station);
        // Worked out anew in each round, so a hold can grow stale while we wait for it.
        r.bind(4, now_seconds() - hold_limit);
        bind_rest(r);
        if (r.step() != SQLITE_DONE) return f.fail(sqlite3_extended_errcode(f.svc.db));
        // 0 has two meanings, no such record or a hold in the way; exists() below tells them
        // apart.
        changed = sqlite3_changes(f.svc.db);
      }
      if (changed) {
        // The write ends any hold on the record: ours, or a stale one.
        Run u(unhold);
        // Parameter 2 stays unbound and thus NULL, which removes the hold whoever has it.
        u.bind(1, recno);
        if (u.step() != SQLITE_DONE) return f.fail(sqlite3_extended_errcode(f.svc.db));
        if ((rc = sp.release()) != SQLITE_OK) return f.fail(rc);
        // Only after the release, when the removal of the hold has taken effect.
        f.held.erase(recno);
        return err::None;
      }
    }
    bool there = false;
    if (int c = f.exists(recno, there)) return c;
    if (!there) return err::RecordNotFound;
    if (f.svc.depth > 0) return err::RecordHeld;
    std::this_thread::sleep_for(PollInterval);
  }
}
} // namespace

void KeyedFile::put(const void* buf) {
  ErrorState& e = svc_.err();
  if (!impl_) return e.set(err::FileNotOpen);
  if (current_ <= 0) return e.set(err::EntryNotFound);
  Impl& f = *impl_;
  // Encoded once, before the waiting starts. The record number is part of the sealing, so an
  // enciphered image fits only the current record.
  std::string image = f.encode(buf, current_);
  int c = write_unheld(f, Impl::Put, current_, svc_.hold_limit(), [&](Run& r) {
    r.bind_blob(2, image);
    for (std::size_t i = 0; i < decl_.keys.size(); ++i)
      bind_entry(r, static_cast<int>(i) + 5, decl_.keys[i], key_value(decl_.keys[i], buf));
  });
  if (c) return e.set(c);
  e.clear();
}

void KeyedFile::del() {
  ErrorState& e = svc_.err();
  if (!impl_) return e.set(err::FileNotOpen);
  // Only a record read, added or put on hold before can be deleted. Afterwards there is no current
  // record, so a second call is refused.
  if (current_ <= 0) return e.set(err::EntryNotFound);
  int c = write_unheld(*impl_, Impl::Del, current_, svc_.hold_limit(), [](Run&) {});
  if (c) return e.set(c);
  current_ = 0;
  e.clear();
}

// Puts a hold on the record, waiting while another station has it, and then reads it. Inside a
// transaction it does not wait but fails with RecordHeld, as the holder could not get its own
// write through meanwhile. On success the hold lasts until release(), a write of the record or
// close().
void KeyedFile::hold_get(int32_t recno, void* buf) {
  ErrorState& e = svc_.err();
  if (!impl_) return e.set(err::FileNotOpen);
  Impl& f = *impl_;
  int rc;
  sqlite3_stmt* hold = f.stmt(Impl::Hold, rc);
  if (!hold) return e.set(code_of_sqlite(rc));
  const std::string station = f.svc.station();
  for (;;) {
    int changed;
    {
      Run r(hold);
      r.bind(1, recno);
      r.bind_text(2, station);
      r.bind(3, now_seconds());
      r.bind(4, now_seconds() - svc_.hold_limit());
      if (r.step() != SQLITE_DONE) return e.set(f.fail(sqlite3_extended_errcode(f.svc.db)));
      changed = sqlite3_changes(f.svc.db);
    }
    // One changed row means the hold is ours, whether new, renewed or taken over.
    if (changed) break;
    bool there = false;
    if (int c = f.exists(recno, there)) return e.set(c);
    if (!there) {
      current_ = 0;
      return e.set(err::RecordNotFound);
    }
    if (f.svc.depth > 0) return e.set(err::RecordHeld);
    std::this_thread::sleep_for(PollInterval);
  }
  f.held.insert(recno);
  // Read under the hold: nobody can change the record now.
  get(recno, buf);
  if (e.failed()) {
    // A record that could not be read is not left on hold. The error of get() stays as it is,
    // since the result of this step is not looked at.
    f.held.erase(recno);
    sqlite3_stmt* u = f.stmt(Impl::Unhold, rc);
    if (u) {
      Run r(u);
      r.bind(1, recno);
      r.bind_text(2, station);
      r.step();
    }
  }
}

// Hands out the damaged records found by the last build() and by reading on, and empties both
// lists. The reading list still remembers whom it has told, so a record does not come again while
// the file stays open.
std::vector<int32_t> KeyedFile::take_damaged() {
  std::vector<int32_t> v = std::move(damaged_);
  damaged_.clear();
  if (impl_) {
    v.insert(v.end(), impl_->damaged.begin(), impl_->damaged.end());
    impl_->damaged.clear();
  }
  return v;
}

bool KeyedFile::held_elsewhere(int32_t recno) {
  ErrorState& e = svc_.err();
  if (!impl_) {
    e.set(err::FileNotOpen);
    return false;
  }
  Impl& f = *impl_;
  int rc;
  sqlite3_stmt* q = f.stmt(Impl::HeldBy, rc);
  if (!q) {
    e.set(code_of_sqlite(rc));
    return false;
  }
  Run r(q);
  r.bind(1, recno);
  r.bind_text(2, f.svc.station());
  e.clear();
  // A row left by a station of this machine that has ended does not count. Errors give false with
  // the error state set, so a caller must look at both.
  while ((rc = r.step()) == SQLITE_ROW)
    if (f.svc.running(r.text(0))) return true;
  if (rc != SQLITE_DONE) e.set(code_of_sqlite(rc));
  return false;
}

void KeyedFile::release() {
  ErrorState& e = svc_.err();
  if (!impl_) return e.set(err::FileNotOpen);
  Impl& f = *impl_;
  int rc;
  sqlite3_stmt* u = f.stmt(Impl::Unhold, rc);
  if (!u) return e.set(code_of_sqlite(rc));
  const std::string station = f.svc.station();
  for (auto it = f.held.begin(); it != f.held.end();) {
    // One use per record, so that the statement is reset between them. A record leaves the set
    // only when its hold is gone; after an error the rest can be tried again.
    Run r(u);
    r.bind(1, *it);
    r.bind_text(2, station);
    if (r.step() != SQLITE_DONE) return e.set(f.fail(sqlite3_extended_errcode(f.svc.db)));
    it = f.held.erase(it);
  }
  e.clear();
}

// Tells whether a write of this record would break a unique key, without writing. The first clash
// ends the search. An error gives false too, and then the error state is set.
bool KeyedFile::dup(const void* buf) {
  ErrorState& e = svc_.err();
  if (!impl_) {
    e.set(err::FileNotOpen);
    return false;
  }
  e.clear();
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    const KeyDecl& k = decl_.keys[i];
    if (!k.unique) continue;
    Value v = key_value(k, buf);
    // Omitted blanks are stored as NULL and lie outside the partial index, so any number of
    // records may have them.
    if (k.omit_blank && is_blank(v)) continue;
    int rc;
    sqlite3_stmt* s = impl_->key_stmt(static_cast<int>(i), Impl::Dup, rc);
    if (!s) {
      e.set(code_of_sqlite(rc));
      return false;
    }
    Run r(s);
    bind_value(r, 1, v);
    // With no current record this is 0 and leaves nothing out, as suits an add; after a read it
    // lets the record keep its own value.
    r.bind(2, current_);
    rc = r.step();
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
      e.set(code_of_sqlite(rc));
      return false;
    }
  }
  return false;
}

// Counts the rows themselves, so damaged records are included. 0 is also what comes back on an
// error.
int64_t KeyedFile::records() {
  ErrorState& e = svc_.err();
  if (!impl_) {
    e.set(err::FileNotOpen);
    return 0;
  }
  int rc;
  sqlite3_stmt* s = impl_->stmt(Impl::Count, rc);
  if (!s) {
    e.set(code_of_sqlite(rc));
    return 0;
  }
  Run r(s);
  if ((rc = r.step()) != SQLITE_ROW) {
    e.set(code_of_sqlite(rc));
    return 0;
  }
  e.clear();
  return r.i64(0);
}

// Fills a record so that its key fields sort lowest, highest or count as blank. The byte fill
// alone does that for strings; numeric key fields are set again afterwards, while numbers that are
// in no key keep the fill.
void KeyedFile::clear(const FileDecl& d, void* buf, Fill how) {
  auto* p = static_cast<unsigned char*>(buf);
  std::memset(p,
              how == Fill::Blank ? ' '
              : how == Fill::Low ? 0x00
                                 : 0xFF,
              static_cast<std::size_t>(d.reclen));
  for (const KeyDecl& k : d.keys) {
    if (!is_number(k.type) || k.offset < 0 || k.offset + type_width(k.type) > d.reclen) continue;
    unsigned char* q = p + k.offset;
    switch (k.type) {
    case FieldType::Long: {
      // The fill bytes would read as other numbers: four spaces are 538976288 and not 0, and four
      // bytes of 0xFF are -1 and not the highest value.
      int32_t v = how == Fill::Blank ? 0
                  : how == Fill::Low ? std::numeric_limits<int32_t>::min()
                                     : std::numeric_limits<int32_t>::max();
      std::memcpy(q, &v, sizeof v);
      break;
    }
    case FieldType::Short: {
      int16_t v = how == Fill::Blank ? 0
                  : how == Fill::Low ? std::numeric_limits<int16_t>::min()
                                     : std::numeric_limits<int16_t>::max();
      std::memcpy(q, &v, sizeof v);
      break;
    }
    // A byte is unsigned, so its range runs from 0 to 255 and the lowest value is the blank one as
    // well.
    case FieldType::Byte: *q = how == Fill::High ? 0xFF : 0x00; break;
    case FieldType::String: break;
    }
  }
}

// ---------------------------------------------------------------------------

FileService::FileService(ErrorState& err, std::string dir)
    : err_(err), dir_(std::move(dir)), impl_(std::make_unique<Impl>(dir_)) {}

FileService::~FileService() {
  // Files still open are closed first, so that they may outlive the service.
  auto files = impl_->open_files;
  if (impl_->depth > 0 && impl_->db) impl_->exec("ROLLBACK");
  impl_->end_transaction();
  for (KeyedFile* f : files)
    f->close();
}

// An empty directory means the working directory, and the name is then used as it is. A slash at
// the end is not doubled.
std::string FileService::path(const std::string& name) const {
  if (dir_.empty()) return name;
  return dir_.back() == '/' ? dir_ + name : dir_ + "/" + name;
}

void FileService::set_owner_password(std::string pw) {
  // The old password is overwritten before the new one takes its place, as the assignment alone
  // may leave its bytes in memory.
  if (impl_->password) cipher::wipe(impl_->password->data(), impl_->password->size());
  impl_->password = std::move(pw);
  impl_->keys.clear(); // keys of another password
}

void FileService::set_write_fault(WriteFault f) { impl_->fault = f; }

void FileService::begin() {
  Impl& s = *impl_;
  if (int c = s.connect()) return err_.set(c);
  // The outermost call takes the write locks at once, so a busy file shows here and not in the
  // middle of the change. Inner ones become savepoints: the second begin() makes t1 and brings the
  // depth to 2.
  int rc = s.depth == 0 ? s.exec("BEGIN IMMEDIATE") : s.exec("SAVEPOINT t" + std::to_string(s.depth));
  if (rc != SQLITE_OK) return err_.set(code_of_sqlite(rc));
  ++s.depth;
  err_.clear();
}

void FileService::commit() {
  Impl& s = *impl_;
  if (s.depth == 0) return err_.clear();
  if (s.broken) {
    // SQLite already undid the transaction: nothing of it may be kept.
    int code = s.broken;
    if (--s.depth == 0) {
      s.exec("ROLLBACK");
      s.end_transaction();
    }
    return err_.set(code);
  }
  if (s.depth > 1) {
    // Counted down first, so the number matches the name begin() gave: from depth 2 this releases
    // t1. Nothing is on disk for good before the outermost commit.
    --s.depth;
    int rc = s.exec("RELEASE t" + std::to_string(s.depth));
    return rc == SQLITE_OK ? err_.clear() : err_.set(code_of_sqlite(rc));
  }
  int rc = s.exec("COMMIT");
  if (rc != SQLITE_OK) s.exec("ROLLBACK"); // never leave it half open
  // After COMMIT or ROLLBACK in either case, as files closed during the transaction are still
  // waiting to be detached.
  s.end_transaction();
  if (rc != SQLITE_OK) return err_.set(code_of_sqlite(rc));
  err_.clear();
}

void FileService::rollback() {
  Impl& s = *impl_;
  if (s.depth == 0) return err_.clear();
  if (s.depth == 1) {
    s.exec("ROLLBACK");
    s.end_transaction();
  } else {
    --s.depth;
    // In a broken transaction the savepoint went when SQLite rolled back, so there is nothing to
    // return to. The mark stays, and the outermost commit() will still fail.
    if (!s.broken) {
      // Rolling back to a savepoint leaves it open; the release that follows removes it.
      s.exec("ROLLBACK TO t" + std::to_string(s.depth));
      s.exec("RELEASE t" + std::to_string(s.depth));
    }
  }
  err_.clear();
}

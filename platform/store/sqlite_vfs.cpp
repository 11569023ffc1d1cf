/*
 * Wraps the system's VFS in one that hands calls on and can make writes fail. Opening a file puts
 * a small wrapper in front of the real file, and SQLite then reaches the real one through the
 * wrapper's method table. All files opened through one FaultVfs share its WriteFault, so setting
 * it also affects files that are already open. The object must outlive the databases opened with
 * it, as they keep pointers into it.
 */
#include "platform/store/sqlite_vfs.h"

#include <cstdio>

namespace {

// Every file of a service goes through a thin layer over the system's VFS,
// so that a test can make writes fail as a full disk or a failing disk would.
struct FaultFile {
  // Must stay the first member: SQLite knows only a sqlite3_file pointer, which the functions here
  // cast to FaultFile.
  sqlite3_file base;
  WriteFault* fault;
  sqlite3_file* real; // follows this struct in the same allocation
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

int ff_close(sqlite3_file* f) {
  return real_of(f)->pMethods ? real_of(f)->pMethods->xClose(real_of(f)) : SQLITE_OK;
}
int ff_read(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
  return real_of(f)->pMethods->xRead(real_of(f), p, n, off);
}
int ff_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
  // `after` counts the writes that still succeed, over all files together. With 2, two writes pass
  // and the third fails, as does each later one until another fault is set. Reads, syncs and
  // truncation are not affected.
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

sqlite3_vfs* real_vfs(sqlite3_vfs* v) { return static_cast<FaultVfs*>(v->pAppData)->real(); }

int fv_open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* out) {
  auto* fv = static_cast<FaultVfs*>(v->pAppData);
  auto* ff = reinterpret_cast<FaultFile*>(f);
  // SQLite calls xClose only on a file whose pMethods is set, so both start out null.
  ff->base.pMethods = nullptr;
  ff->fault = &fv->fault();
  // The real file lies directly behind the wrapper, in the room that szOsFile asks for.
  ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
  ff->real->pMethods = nullptr;
  int rc = fv->real()->xOpen(fv->real(), name, ff->real, flags, out);
  // Goes by pMethods and not by rc: a VFS may set it even when its open fails, and SQLite then
  // expects to call xClose, which has to reach the real file.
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

} // namespace

FaultVfs::FaultVfs() {
  // Initialising registers the system's VFS, so it comes before the lookup.
  sqlite3_initialize();
  real_ = sqlite3_vfs_find(nullptr);
  if (!real_) return;
  char n[64];
  // The object's address keeps the names of several living instances apart.
  std::snprintf(n, sizeof n, "tagomatic-%p", static_cast<void*>(this));
  name_ = n;
  sqlite3_vfs& v = vfs_;
  // Version 2 is the first with xCurrentTimeInt64, which is set below.
  v.iVersion = 2;
  v.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_->szOsFile;
  v.mxPathname = real_->mxPathname;
  // SQLite keeps this pointer, so name_ must not change while the VFS is registered.
  v.zName = name_.c_str();
  v.pAppData = this;
  v.xOpen = fv_open;
  v.xDelete = fv_delete;
  v.xAccess = fv_access;
  v.xFullPathname = fv_full;
  v.xRandomness = fv_random;
  v.xSleep = fv_sleep;
  v.xCurrentTime = fv_time;
  v.xGetLastError = fv_error;
  v.xCurrentTimeInt64 = fv_time64;
  // The 0 leaves the system's VFS as the default, so another FaultVfs wraps that one and not this.
  // On failure real_ is cleared, which makes name() null and keeps the destructor from
  // unregistering.
  if (sqlite3_vfs_register(&v, 0) != SQLITE_OK) real_ = nullptr;
}

FaultVfs::~FaultVfs() {
  if (real_) sqlite3_vfs_unregister(&vfs_);
}

// A VFS of a service's own over the system's: every file of the service goes
// through it, so that a test can make writes fail as on a full disk or a
// failing disk (WriteFault). Otherwise it only passes calls on.
#pragma once
#include "platform/store/keyed_file.h"

#include <sqlite3.h>

#include <string>

class FaultVfs {
public:
  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // The name to open databases with; null when registering failed (then the
  // system's VFS is used and no fault can be made).
  const char* name() const { return real_ ? name_.c_str() : nullptr; }
  void set(WriteFault f) { fault_ = f; }

  sqlite3_vfs* real() const { return real_; }
  WriteFault& fault() { return fault_; }

private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* real_ = nullptr;
  WriteFault fault_;
  std::string name_;
};

// The files on disk, beside what the engine does with them: the directory
// check, the flock that marks a file open (shared) or taken for a rebuild or
// a replacement (exclusive), and the create-then-rename step that puts a new
// file in place without any station seeing half of it.
#pragma once
#include "platform/base/unique_fd.h"

#include <chrono>
#include <string>

namespace files {

std::string dir_of(const std::string& dir); // "." for ""

// Is `dir` a directory we may write in (journals are written beside a file)?
// 3 when not, 5 without write access.
int dir_check(const std::string& dir);

// A lock on a file: the descriptor that holds it, closed when it goes.
class Lock {
public:
  bool held() const { return bool(fd_); }
  void reset() { fd_.reset(); }

private:
  friend int lock_shared(const std::string&, Lock&);
  friend int lock_exclusive(const std::string&, Lock&);
  UniqueFd fd_;
};

// Take the lock on the file now under `path` (a create may replace it
// meanwhile). Shared waits a while (5 s) for an exclusive one to end: 64
// then; exclusive does not wait: 63. 36 for a path that is not a regular file.
int lock_shared(const std::string& path, Lock& out);
int lock_exclusive(const std::string& path, Lock& out);

// The turn of one directory's stations to make a change: a write lock on the
// file at `path` (made when missing), which the kernel hands from one station
// to the next the moment it is let go, and lets go for a station however it
// ends. Waiting stations sleep in the kernel's queue instead of looking again
// and again. It only orders the changes; the store's own locks still guard
// them, so where the file cannot be had (no such locks on its file system,
// no permission) the change goes on without a turn.
class Turn {
public:
  // Wait for the turn up to `limit`: 32 when another station keeps it that
  // long.
  int take(const std::string& path, std::chrono::milliseconds limit);
  void give_back() { fd_.reset(); }
  bool held() const { return bool(fd_); }

private:
  UniqueFd fd_; // the open file whose lock is the turn
};

// A name beside `path` to build its replacement under.
std::string temp_for(const std::string& path);
// Put the file built at `tmp` in place of `path`: the old file's journal is
// removed first (it must never be played into the new one), then the rename,
// then the directory is synced. On failure `tmp` is removed.
int replace(const std::string& tmp, const std::string& path, const std::string& dir);

} // namespace files

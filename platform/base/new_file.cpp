/*
 * Writes a new file that should appear under its name only when whole. The order is open, write as
 * often as needed, then complete; each returns 0 or an errno value. Where the file system has no
 * unnamed files, the name exists from the start, and the destructor removes it unless complete
 * succeeded.
 */
#include "platform/base/new_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string dir_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void sync_dir(const std::string& dir) {
  UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d) ::fsync(d.get());
}
} // namespace

NewFile::~NewFile() {
  if (fd_ && named_ && !done_) ::unlink(path_.c_str());
}

int NewFile::open() {
  // Refused at once rather than after the work, though checked again when
  // it gets its name.
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0) return EEXIST;
  fd_.reset(::open(dir_of(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (fd_) return 0;
  // These errors mean O_TMPFILE is not supported here; others, such as a missing directory, are
  // returned as they are.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_) return errno;
  named_ = true;
  return 0;
}

int NewFile::write(std::string_view bytes) {
  if (!fd_) return EBADF;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the bytes, so the loop goes on with the rest; zero progress is
    // reported as a full disk to avoid looping forever.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int NewFile::complete() {
  if (!fd_) return EBADF;
  // The contents reach the disk before the name does, so a crash cannot leave the name on a
  // half-stored file.
  if (::fsync(fd_.get()) != 0) return errno;
  if (!named_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    // linkat does not replace an existing file: a name taken since open() gives EEXIST.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
  }
  sync_dir(dir_of(path_));
  done_ = true;
  return 0;
}

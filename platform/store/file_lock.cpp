#include "platform/store/file_lock.h"

#include "platform/base/errors.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace files {
namespace {
constexpr auto PollInterval = std::chrono::milliseconds(50);
constexpr auto LockWait = std::chrono::seconds(5);

void sync_dir(const std::string& dir) {
  UniqueFd fd(::open(dir_of(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) fsync(fd.get());
}

int take(const std::string& path, int how, UniqueFd& out) {
  auto deadline = std::chrono::steady_clock::now() + LockWait;
  for (;;) {
    struct stat first;
    if (stat(path.c_str(), &first) == 0 && !S_ISREG(first.st_mode)) return err::InvalidDataFile;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) return err::of_errno(errno);
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return err::InvalidDataFile;
    if (flock(fd.get(), how | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return err::of_errno(errno);
      if (how == LOCK_EX) return err::ExclusiveRequired;
      if (std::chrono::steady_clock::now() >= deadline) return err::SharingViolation;
      fd.reset();
      std::this_thread::sleep_for(PollInterval);
      continue;
    }
    struct stat now;
    if (stat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
      out = std::move(fd);
      return err::None;
    }
    // Replaced while we waited: lock the new one.
    if (std::chrono::steady_clock::now() >= deadline) return err::SharingViolation;
  }
}
} // namespace

std::string dir_of(const std::string& dir) { return dir.empty() ? "." : dir; }

int dir_check(const std::string& dir) {
  std::string d = dir_of(dir);
  struct stat st;
  if (stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return err::PathNotFound;
  if (access(d.c_str(), W_OK | X_OK) != 0) return err::AccessDenied;
  return err::None;
}

int lock_shared(const std::string& path, Lock& out) {
  out.reset();
  return take(path, LOCK_SH, out.fd_);
}

int lock_exclusive(const std::string& path, Lock& out) {
  out.reset();
  return take(path, LOCK_EX, out.fd_);
}

std::string temp_for(const std::string& path) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + "." + std::to_string(getpid()) + ".new";
}

int replace(const std::string& tmp, const std::string& path, const std::string& dir) {
  ::unlink((path + "-journal").c_str());
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int c = err::of_errno(errno);
    ::unlink(tmp.c_str());
    return c;
  }
  sync_dir(dir);
  return err::None;
}

} // namespace files

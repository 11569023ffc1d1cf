#include "platform/store/file_lock.h"

#include "platform/base/errors.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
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

// The lock of the turn: its file's first byte, written to, owned by the open
// file (not the process), so that each service of a process has a turn of
// its own and closing the file lets go of it.
struct flock turn_lock() {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 1;
  return l;
}

// The wait for the turn sleeps in the kernel's queue of the lock; a timer
// of this thread's own interrupts it at the limit with a signal whose
// handler does nothing, so that the wait fails (EINTR), as `flock -w` does.
// The signal is one of the real-time ones, which nothing else here uses; the
// timer is let go as soon as the wait ends, so the signal never reaches any
// other call. The handler is set once and left in place.
int interrupting_signal() {
  static const int sig = [] {
    const int s = SIGRTMIN + 7;
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: the wait is interrupted
    return ::sigaction(s, &sa, nullptr) == 0 ? s : 0;
  }();
  return sig;
}

enum class Queued { Came, TimedOut, CannotWait };

// Waits in the queue of the turn's lock on `fd` until the turn comes or
// `limit` has passed.
Queued wait_in_queue(int fd, std::chrono::milliseconds limit) {
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = interrupting_signal();
  ev._sigev_un._tid = ::gettid(); // this thread alone (glibc names no macro for the field)
  timer_t timer;
  if (!ev.sigev_signo || ::timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return Queued::CannotWait;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  struct flock l = turn_lock();
  Queued q = Queued::TimedOut;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    itimerspec t{};
    t.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    if (::timer_settime(timer, 0, &t, nullptr) != 0) {
      q = Queued::CannotWait;
      break;
    }
    if (::fcntl(fd, F_OFD_SETLKW, &l) == 0) {
      q = Queued::Came;
      break;
    }
    if (errno != EINTR) { // interrupted: by the timer, or by another signal (then on)
      q = Queued::CannotWait;
      break;
    }
  }
  ::timer_delete(timer);
  return q;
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

int Turn::take(const std::string& path, std::chrono::milliseconds limit) {
  fd_.reset();
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return err::None; // no turn to be had: the store's locks alone
  struct flock l = turn_lock();
  if (::fcntl(fd.get(), F_OFD_SETLK, &l) == 0) {
    fd_ = std::move(fd);
    return err::None;
  }
  if (errno != EAGAIN && errno != EACCES) return err::None;
  switch (wait_in_queue(fd.get(), limit)) {
  case Queued::Came: fd_ = std::move(fd); return err::None;
  case Queued::TimedOut: return err::FileAlreadyLocked;
  case Queued::CannotWait: return err::None;
  }
  return err::None;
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

/*
 * Makes a uniquely named file under temp_dir(), writes to it by descriptor, and closes and unlinks
 * it on destruction.
 */
#include "platform/temp_file.h"

#include "platform/errors.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  std::string d = t && *t ? t : "/tmp";
  // "/var/tmp//" becomes "/var/tmp", while "/" alone stays.
  while (d.size() > 1 && d.back() == '/')
    d.pop_back();
  return d;
}

TempFile::TempFile(std::string_view prefix, std::string_view suffix) {
  std::string name = temp_dir() + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
  // mkostemps creates the file exclusively, mode 0600.
  fd_ = mkostemps(name.data(), int(suffix.size()), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = err::of_errno(errno, true);
    return;
  }
  // Set only on success, so the destructor unlinks no file that this object did not create.
  path_ = name;
}

int TempFile::write(std::string_view bytes) {
  if (fd_ < 0) return error_ ? error_ : err::AccessDenied;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written counts as ENOSPC, else the loop could spin.
    if (n <= 0) return err::of_errno(n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(size_t(n));
  }
  return 0;
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

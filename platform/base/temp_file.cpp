/*
 * Opens a nameless file in the temporary directory and writes to it until the bytes are all out or
 * an error comes. The constructor leaves either a descriptor or an error code, and write() returns
 * that code when there is no descriptor.
 */
#include "platform/base/temp_file.h"

#include "platform/base/errors.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  std::string d = t && *t ? t : "/tmp";
  while (d.size() > 1 && d.back() == '/')
    d.pop_back();
  return d;
}

TempFile::TempFile(std::string_view prefix, std::string_view suffix) {
  const std::string dir = temp_dir();
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return;
  // The file system makes no file without a name (or the kernel is old):
  // one made exclusively (mode 0600) loses its name at once.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    std::string name = dir + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
    // The suffix length tells mkostemps where the six X stand; it writes the real name into the
    // string, which unlink then uses.
    fd_ = mkostemps(name.data(), int(suffix.size()), O_CLOEXEC);
    if (fd_ >= 0) {
      ::unlink(name.c_str());
      return;
    }
  }
  error_ = err::of_errno(errno, true);
}

int TempFile::write(std::string_view bytes) {
  if (fd_ < 0) return error_ ? error_ : err::AccessDenied;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is reported as a full disk, since repeating it could go on for ever.
    if (n <= 0) return err::of_errno(n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(size_t(n));
  }
  return 0;
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
}

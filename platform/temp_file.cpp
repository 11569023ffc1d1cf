#include "platform/temp_file.h"

#include "platform/errors.h"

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
  std::string name = temp_dir() + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
  // mkostemps creates the file exclusively, mode 0600.
  fd_ = mkostemps(name.data(), int(suffix.size()), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno == ENOENT || errno == ENOTDIR  ? err::PathNotFound
             : errno == EMFILE || errno == ENFILE ? err::TooManyOpenFiles
                                                  : err::AccessDenied;
    return;
  }
  path_ = name;
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

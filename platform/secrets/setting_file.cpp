#include "platform/secrets/setting_file.h"

#include "platform/base/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

SettingFile read_setting_file(const std::string& path, const std::string& what, std::size_t longest) {
  SettingFile f;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno != ENOENT) f.problem = "cannot read " + what + " " + path + ": " + std::strerror(errno);
    return f;
  }
  f.found = true;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    f.problem = what + " " + path + " is not a regular file";
    return f;
  }
  f.mode = st.st_mode & 07777;
  f.text.resize(longest);
  const ssize_t n = ::read(fd.get(), f.text.data(), f.text.size());
  f.text.resize(n > 0 ? std::size_t(n) : 0);
  return f;
}

// Where the owner password of the enciphered files comes from: an installation
// setting, never a constant of the program.
#include "platform/owner_setting.h"

#include "platform/cipher.h"
#include "platform/keyed_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The wipe comes before clear(), which sets the size to 0 and would leave cipher::wipe no bytes to
// work on.
void wipe(std::string& s) {
  cipher::wipe(s.data(), s.size());
  s.clear();
}

std::string octal(unsigned mode) {
  char buf[8];
  // The mask drops the file type bits: 0100640 is shown as 0640.
  std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
  return buf;
}

constexpr size_t kLongest = 4096; // bytes of the file read at most
} // namespace

std::string owner_password_path() {
  std::string base = env("XDG_CONFIG_HOME");
  if (base.empty() || base[0] != '/') { // a relative setting is invalid and ignored
    std::string home = env("HOME");
    if (home.empty()) {
      // The user database stands in when HOME is unset or empty.
      if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    base = home + "/.config";
  }
  return base + "/tagomatic/owner";
}

// A non-empty environment variable wins, and the file is then not even opened. A file that does
// not exist leaves both password and problem empty, which means no setting.
OwnerSetting read_owner_setting() {
  OwnerSetting s;
  if (std::string pw = env("TAGOMATIC_OWNER_PASSWORD"); !pw.empty()) {
    s.password = std::move(pw);
    return s;
  }
  const std::string path = owner_password_path();
  // Never waits: a FIFO in its place is refused below, not read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT)
      s.problem = "cannot read the owner password file " + path + ": " + std::strerror(errno);
    return s;
  }
  struct stat st {};
  // The check uses the open descriptor, not the path, so the file tested is the one read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    s.problem = "the owner password file " + path + " is not a regular file";
  } else if (st.st_mode & 077) {
    s.problem = "the owner password file " + path + " may be read or changed by others (mode " +
                octal(st.st_mode) + "); allow its owner alone: chmod 600 " + path;
  } else {
    std::string text(kLongest, '\0');
    ssize_t n = ::read(fd, text.data(), text.size());
    text.resize(n > 0 ? size_t(n) : 0);
    // The password is the first line without blanks, tabs or carriage returns at its end; blanks
    // in front belong to it.
    size_t end = text.find('\n');
    if (end == std::string::npos) end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
      --end;
    s.password = text.substr(0, end);
    // The buffer holds a second copy of the password, so it is wiped once the result has its own.
    wipe(text);
  }
  ::close(fd);
  return s;
}

std::string owner_password() { return read_owner_setting().password; }

std::string owner_setting_problem() {
  OwnerSetting s = read_owner_setting();
  wipe(s.password);
  return s.problem;
}

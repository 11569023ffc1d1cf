// Where the owner password of the enciphered files comes from: an installation
// setting, never a constant of the program.
#include "platform/secrets/owner_setting.h"

#include "platform/secrets/cipher.h"
#include "platform/secrets/setting_file.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void wipe(std::string& s) {
  cipher::wipe(s.data(), s.size());
  s.clear();
}

std::string octal(unsigned mode) {
  char buf[8];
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
      if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    base = home + "/.config";
  }
  return base + "/tagomatic/owner";
}

OwnerSetting read_owner_setting() {
  OwnerSetting s;
  if (std::string pw = env("TAGOMATIC_OWNER_PASSWORD"); !pw.empty()) {
    s.password = std::move(pw);
    return s;
  }
  const std::string path = owner_password_path();
  SettingFile f = read_setting_file(path, "the owner password file", kLongest);
  if (!f.problem.empty()) {
    s.problem = f.problem;
  } else if (f.found && (f.mode & 077)) {
    s.problem = "the owner password file " + path + " may be read or changed by others (mode " +
                octal(f.mode) + "); allow its owner alone: chmod 600 " + path;
  } else {
    size_t end = f.text.find('\n');
    if (end == std::string::npos) end = f.text.size();
    while (end > 0 && (f.text[end - 1] == ' ' || f.text[end - 1] == '\t' || f.text[end - 1] == '\r'))
      --end;
    s.password = f.text.substr(0, end);
  }
  wipe(f.text);
  return s;
}

std::string owner_password() { return read_owner_setting().password; }

std::string owner_setting_problem() {
  OwnerSetting s = read_owner_setting();
  wipe(s.password);
  return s.problem;
}

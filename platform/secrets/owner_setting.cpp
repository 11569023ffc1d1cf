// Where the owner password of the enciphered files comes from: an installation
// setting, never a constant of the program.
#include "platform/secrets/owner_setting.h"

#include "platform/secrets/cipher.h"
#include "platform/secrets/setting_file.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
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

// The second line of the file the setup writes, before the secret's mark.
constexpr std::string_view kRandomLine = "# a random secret, made by tagomatic-setup: ";

// Line `at` of the text on (from the start of a line), without its line end
// and trailing blanks, tabs and CR; `at` moves to the next line.
std::string line_of(const std::string& text, size_t& at) {
  size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  size_t last = end;
  while (last > at && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
    --last;
  std::string line = text.substr(at, last - at);
  at = end == text.size() ? end : end + 1;
  return line;
}
} // namespace

std::string owner_file_text(const std::string& secret) {
  return secret + "\n" + std::string(kRandomLine) + cipher::random_secret_mark(secret) + "\n";
}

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
    size_t at = 0;
    s.password = line_of(f.text, at);
    std::string line = line_of(f.text, at);
    const std::string mark = cipher::random_secret_mark(s.password);
    if (!s.password.empty() && !mark.empty() && line == std::string(kRandomLine) + mark)
      s.made = OwnerSecret::Random;
    wipe(line);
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

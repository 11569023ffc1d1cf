// Where the owner password of the enciphered files comes from: an installation
// setting, never a constant of the program.
#include "platform/keyed_file.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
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

std::string owner_password() {
  if (std::string pw = env("TAGOMATIC_OWNER_PASSWORD"); !pw.empty()) return pw;
  std::ifstream in(owner_password_path());
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

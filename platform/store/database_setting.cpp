#include "platform/store/database_setting.h"

#include "platform/secrets/owner_setting.h"
#include "platform/secrets/setting_file.h"
#include "platform/store/pg_conn.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr const char* kEnv = "TAGOMATIC_DATABASE";
constexpr const char* kMouseEnv = "TAGOMATIC_MOUSE";
constexpr std::size_t kLongest = 65536; // bytes of the settings file read at most

std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
} // namespace

std::string settings_path() {
  std::string owner = owner_password_path();
  return owner.substr(0, owner.rfind('/') + 1) + "settings";
}

std::string describe_database(const std::string& conninfo) { return pg::describe_conninfo(conninfo); }
std::string database_problem(const std::string& conninfo) { return pg::conninfo_problem(conninfo); }
bool database_has_password(const std::string& conninfo) { return pg::conninfo_has_password(conninfo); }

DatabaseSetting read_database_setting() {
  DatabaseSetting s;
  const char* env = std::getenv(kEnv);
  const bool from_env = env && *env; // the environment's database wins over the file's
  const std::string path = settings_path();
  const SettingFile f = read_setting_file(path, "the settings file", kLongest);
  s.problem = f.problem;
  const bool private_file = (f.mode & 077) == 0;
  const std::string& text = f.text;
  int line_no = 0;
  for (std::size_t at = 0; s.problem.empty() && at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(at, end - at));
    at = end + 1;
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "the settings file " + path + ", line " + std::to_string(line_no);
    std::size_t cut = line.find_first_of("= \t");
    const std::string name = line.substr(0, cut);
    std::string value = cut == std::string::npos ? "" : trimmed(line.substr(cut));
    if (!value.empty() && value[0] == '=') value = trimmed(value.substr(1));
    if (name == "mouse") {
      if (value != "on" && value != "off")
        s.problem = where + ": the mouse setting is on or off, not \"" + value + "\"";
      s.mouse = value != "off";
    } else if (name != "database") {
      s.problem = where + ": unknown setting \"" + name + "\" (the settings are: database, mouse)";
    } else if (from_env) {
      continue;
    } else if (value.empty()) {
      s.problem = where + ": the database setting has no value";
    } else if (std::string why = database_problem(value); !why.empty()) {
      s.problem = where + ": " + why;
    } else if (database_has_password(value) && !private_file) {
      s.problem = where +
                  ": the database setting holds a password and others may read the file; keep the "
                  "password in ~/.pgpass, or allow the file's owner alone: chmod 600 " +
                  path;
    } else {
      s.conninfo = value;
    }
  }
  if (from_env && s.problem.empty()) {
    s.conninfo = env;
    if (std::string why = database_problem(s.conninfo); !why.empty())
      s.problem = std::string(kEnv) + ": " + why;
  }
  if (const char* m = std::getenv(kMouseEnv); m && *m && s.problem.empty()) {
    if (std::strcmp(m, "0") != 0 && std::strcmp(m, "1") != 0)
      s.problem =
          std::string(kMouseEnv) + ": 0 leaves the mouse to the terminal, 1 takes it; not \"" + m + "\"";
    s.mouse = std::strcmp(m, "0") != 0;
  }
  if (!s.problem.empty()) s.conninfo.clear();
  return s;
}

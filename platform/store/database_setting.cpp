/*
 * Finds the database connection string in the environment variable, or else in the settings file
 * beside the owner password file. read_database_setting() returns a conninfo that passed the
 * checks or a problem, never both; both are empty when nothing is set. The connection strings
 * themselves are examined by the pg functions.
 */
#include "platform/store/database_setting.h"

#include "platform/secrets/owner_setting.h"
#include "platform/store/pg_conn.h"

#include <cstdlib>

namespace {
constexpr const char* kEnv = "TAGOMATIC_DATABASE";
constexpr std::size_t kLongest = 65536; // bytes of the settings file read at most
} // namespace

std::string settings_path() {
  std::string owner = owner_password_path();
  // Keeps the directory with its slash: /home/u/.config/tagomatic/owner gives
  // /home/u/.config/tagomatic/settings.
  return owner.substr(0, owner.rfind('/') + 1) + "settings";
}

SettingFile read_settings_file() { return read_setting_file(settings_path(), "the settings file", kLongest); }

std::string settings_line(int number) {
  return "the settings file " + settings_path() + ", line " + std::to_string(number);
}

std::string describe_database(const std::string& conninfo) { return pg::describe_conninfo(conninfo); }
std::string database_problem(const std::string& conninfo) { return pg::conninfo_problem(conninfo); }
bool database_has_password(const std::string& conninfo) { return pg::conninfo_has_password(conninfo); }
const char* database_password_on_command_line() {
  return "the URL holds a password, which every user of this machine could read on the command line; "
         "keep it in ~/.pgpass (or the file PGPASSFILE names)";
}

DatabaseSetting read_database_setting() {
  DatabaseSetting s;
  // A variable that is set but empty counts as unset. One with a problem is reported without
  // trying the file, so a typing error cannot silently lead to another database.
  if (const char* v = std::getenv(kEnv); v && *v) {
    s.conninfo = v;
    if (std::string why = database_problem(s.conninfo); !why.empty()) {
      s.problem = std::string(kEnv) + ": " + why;
      s.conninfo.clear();
    }
    return s;
  }
  const std::string path = settings_path();
  const SettingFile f = read_settings_file();
  s.problem = f.problem;
  // Any permission bit for group or others counts: 0640 & 077 is 040, so that file is not private.
  // This matters only when the value holds a password.
  const bool private_file = (f.mode & 077) == 0;
  for (const SettingLine& l : setting_lines(f.text)) {
    // The first problem found is the one reported.
    if (!s.problem.empty()) break;
    const std::string where = settings_line(l.number);
    const std::string& value = l.value;
    if (l.name == "printer") {
      // The station's printer table: read where the program starts.
    } else if (l.name == "mouse") {
      // Whether the program takes the mouse: read where the program starts.
    } else if (l.name != "database") {
      s.problem = where + ": unknown setting \"" + l.name + "\" (the settings are: database, printer, mouse)";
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
      // A later database line replaces an earlier one.
      s.conninfo = value;
    }
  }
  // A good database line may stand before a faulty line, so its value is dropped here.
  if (!s.problem.empty()) s.conninfo.clear();
  return s;
}

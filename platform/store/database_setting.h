// Where the stations keep the data files: the SQLite files of the working
// directory (the default, for stations on one machine), or a PostgreSQL
// database (for stations on several machines). The setting is the
// environment variable TAGOMATIC_DATABASE, else the `database` line of the
// settings file settings_path(), beside the owner password file:
//
//   # Tagomatic settings
//   database = postgresql://db1.example/tagomatic?sslmode=verify-full
//
// Its value is a connection string by libpq's rules: a URL, key=value pairs
// (host=db1 dbname=tagomatic), service=NAME (a service file), or a plain
// database name; the PG* environment variables, the password file
// (~/.pgpass, PGPASSFILE) and sslmode work as they do for every PostgreSQL
// client. A password is best kept in the password file: a settings file whose
// value holds one must be private to its owner (mode 0600), as the owner
// password file must. The file's `printer` lines (the station's printer table)
// and its `mouse` line are read where the program starts; any other name is
// refused.
#pragma once
#include "platform/secrets/setting_file.h"

#include <string>

struct DatabaseSetting {
  std::string conninfo; // empty: the files of the working directory
  std::string problem;  // why the setting cannot be used (naming where it is); empty when it can
};
DatabaseSetting read_database_setting();

std::string settings_path();
// The settings file, read as read_setting_file() reads (at most 64 KiB).
SettingFile read_settings_file();
// "the settings file PATH, line N": where a problem of line `number` lies.
std::string settings_line(int number);

// The database a connection string names, as a person may see it (never the
// password); why it cannot be read (without repeating it); whether it holds
// a password.
std::string describe_database(const std::string& conninfo);
std::string database_problem(const std::string& conninfo);
bool database_has_password(const std::string& conninfo);
// Why a URL with a password is refused on a command line.
const char* database_password_on_command_line();

// The database setting: the environment first, else the settings file
// beside the owner password file; every fault in it refused with the place
// and the reason, never repeating a password; the program stops on one
// before it takes the terminal.
#include "fixtures/env.h"
#include "fixtures/harness.h"
#include "fixtures/process.h"
#include "platform/store/database_setting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

TEST(DatabaseSetting, FromTheEnvironmentElseTheSettingsFile) {
  const struct {
    std::optional<std::string> file;
    mode_t mode;
    std::optional<std::string> env;
    std::string conninfo; // what is used
    std::string problem;  // or the start of what is wrong ("@" stands for the file's path)
  } cases[] = {
      {std::nullopt, 0600, std::nullopt, "", ""}, // neither: the working directory's files
      {"# Tagomatic\n\ndatabase = postgresql://db1/tago\n", 0644, std::nullopt, "postgresql://db1/tago", ""},
      {"database postgresql://db1/tago?sslmode=require  \r\n", 0644, std::nullopt,
       "postgresql://db1/tago?sslmode=require", ""},
      {"database=service=desk\n", 0644, std::nullopt, "service=desk", ""},
      {"database = from-the-file\n", 0644, "host=db2 dbname=tago", "host=db2 dbname=tago", ""},
      {std::nullopt, 0600, "postgresql://h/d?nonsense=1", "",
       "TAGOMATIC_DATABASE: cannot read the connection string: invalid URI query parameter: \"...\""},
      {"databse = postgresql://db1/tago\n", 0600, std::nullopt, "",
       "the settings file @, line 1: unknown setting \"databse\" (the settings are: database, printer, "
       "mouse)"},
      {"\n# none\ndatabase =\n", 0600, std::nullopt, "",
       "the settings file @, line 3: the database setting has no value"},
      {"database = postgresql://tago:s3cret@db1/tago\n", 0644, std::nullopt, "",
       "the settings file @, line 1: the database setting holds a password and others may read the file"},
      {"database = postgresql://tago:s3cret@db1/tago\n", 0600, std::nullopt,
       "postgresql://tago:s3cret@db1/tago", ""},
      {"database = host=db1 password=s3cret user\n", 0600, std::nullopt, "",
       "the settings file @, line 1: cannot read the connection string: missing \"...\" after \"...\""},
  };
  for (const auto& c : cases) {
    SettingsHome s(c.file, c.mode, c.env);
    DatabaseSetting got = read_database_setting();
    std::string problem = c.problem;
    if (auto at = problem.find('@'); at != std::string::npos) problem.replace(at, 1, s.path);
    EXPECT_EQ(got.conninfo, c.conninfo) << (c.file ? *c.file : "(no file)");
    EXPECT_EQ(got.problem.substr(0, problem.size()), problem) << got.problem;
    EXPECT_EQ(got.problem.find("s3cret"), std::string::npos) << got.problem;
  }
}

TEST(DatabaseSetting, TheDatabaseAsShownNeverHoldsThePassword) {
  const struct {
    const char* conninfo;
    const char* shown;
  } cases[] = {
      {"postgresql://tago:s3cret@db1.example:5433/shipping?sslmode=require", "shipping on db1.example"},
      {"host=db2 dbname=desk password=s3cret", "desk on db2"},
      {"service=desk", "service desk"},
      {"shipping", "shipping"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe_database(c.conninfo), c.shown);
}

TEST(DatabaseSetting, TheProgramStopsOnABadSettingBeforeTheTerminal) {
  SettingsHome s("databse = postgresql://db1/tago\n", 0600);
  EnvVar pw{"TAGOMATIC_OWNER_PASSWORD", "x"};
  TempDir work;
  Ran r = run_process(
      {"sh", "-c",
       "cd '" + work.path.string() + "' && exec '" + TAGOMATIC_BINARY_DIR + "/tagomatic' </dev/null"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "") << "nothing sent to the terminal";
  EXPECT_EQ(r.err,
            "tagomatic: the settings file " + s.path +
                ", line 1: unknown setting \"databse\" (the settings are: database, printer, mouse)\n");
  EXPECT_TRUE(fs::is_empty(work.path)) << "no files of its own made";
}

} // namespace

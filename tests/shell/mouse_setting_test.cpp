// Whether the program takes the mouse: TAGOMATIC_MOUSE (0 or 1) over the
// settings file's mouse line (on or off), on when neither says; anything
// else is refused with its place and stops the start before the terminal.
#include "fixtures/env.h"
#include "fixtures/process.h"
#include "shell/mouse_setting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

TEST(MouseSetting, TheEnvironmentElseTheSettingsFile) {
  const struct {
    std::optional<std::string> file;
    std::optional<std::string> env;
    bool on;
    std::string problem; // "@" stands for the file's path
  } cases[] = {
      {std::nullopt, std::nullopt, true, ""},
      {"# Tagomatic settings\ndatabase = shipping\n", std::nullopt, true, ""},
      {"mouse = off\n", std::nullopt, false, ""},
      {"# desk 3\nmouse=on\n", std::nullopt, true, ""},
      {"printer FEDX = FedEx-desk2\nmouse\toff  \r\n", std::nullopt, false, ""},
      {"mouse = off\n", "1", true, ""},
      {"mouse = on\n", "0", false, ""},
      {std::nullopt, "0", false, ""},
      {"mouse = no\n", "0", false, ""}, // the environment wins: the file's line is not read
      {"\nmouse = no\n", std::nullopt, true,
       "the settings file @, line 2: the mouse setting is on or off, not \"no\""},
      {"mouse\n", std::nullopt, true,
       "the settings file @, line 1: the mouse setting is on or off, not \"\""},
      {std::nullopt, "off", true,
       "TAGOMATIC_MOUSE: 0 leaves the mouse to the terminal, 1 takes it; not \"off\""},
  };
  for (const auto& c : cases) {
    SettingsHome s(c.file);
    EnvVar mouse("TAGOMATIC_MOUSE", c.env);
    const MouseSetting got = read_mouse_setting();
    std::string problem = c.problem;
    if (auto at = problem.find('@'); at != std::string::npos) problem.replace(at, 1, s.path);
    const std::string what = c.file.value_or("(no file)") + " / " + c.env.value_or("(no variable)");
    EXPECT_EQ(got.problem, problem) << what;
    if (problem.empty()) {
      EXPECT_EQ(got.on, c.on) << what;
    }
  }
}

TEST(MouseSetting, ABadLineStopsTheStartBeforeTheTerminal) {
  SettingsHome s("# Tagomatic settings\nmouse = yes\n");
  EnvVar pw{"TAGOMATIC_OWNER_PASSWORD", "x"};
  TempDir work;
  Ran r = run_process(
      {"sh", "-c",
       "cd '" + work.path.string() + "' && exec '" + TAGOMATIC_BINARY_DIR + "/tagomatic' </dev/null"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "") << "nothing sent to the terminal";
  EXPECT_EQ(r.err, "tagomatic: the settings file " + s.path +
                       ", line 2: the mouse setting is on or off, not \"yes\"\n");
  EXPECT_TRUE(fs::is_empty(work.path)) << "no files of its own made";
}

} // namespace

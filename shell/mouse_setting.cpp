/*
 * Gives the environment variable precedence: the settings file is read only when that variable is
 * unset or empty, and what is wrong with either comes back in the problem field.
 */
#include "shell/mouse_setting.h"

#include "platform/store/database_setting.h"

#include <cstdlib>

namespace {
constexpr const char* kEnv = "TAGOMATIC_MOUSE";
}

MouseSetting read_mouse_setting() {
  MouseSetting s;
  if (const char* v = std::getenv(kEnv); v && *v) {
    const std::string value = v;
    if (value != "0" && value != "1")
      s.problem =
          std::string(kEnv) + ": 0 leaves the mouse to the terminal, 1 takes it; not \"" + value + "\"";
    s.on = value != "0";
    return s;
  }
  const SettingFile f = read_settings_file();
  s.problem = f.problem;
  for (const SettingLine& l : setting_lines(f.text)) {
    if (!s.problem.empty()) break;
    if (l.name != "mouse") continue;
    if (l.value != "on" && l.value != "off")
      s.problem = settings_line(l.number) + ": the mouse setting is on or off, not \"" + l.value + "\"";
    // A later mouse line overrides an earlier one, until the first problem ends the loop.
    s.on = l.value != "off";
  }
  return s;
}

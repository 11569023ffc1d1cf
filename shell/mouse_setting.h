// Whether the program takes the mouse: TAGOMATIC_MOUSE (0 or 1), else the
// `mouse` line of the settings file settings_path() (on or off), else on.
// Off leaves the mouse to the terminal and its own text selection.
#pragma once
#include <string>

struct MouseSetting {
  bool on = true;
  std::string problem; // why the setting cannot be used, naming where it is; empty when it can
};
MouseSetting read_mouse_setting();

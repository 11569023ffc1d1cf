/*
 * Shows a waiting line on the bottom row while polling for Ctrl-Esc. The first look() saves that
 * row, later ones draw over it, and over() restores it and allows another wait.
 */
#include "platform/station_wait.h"

#include "platform/screen/keys.h"
#include "platform/text/field.h"

#include <chrono>
#include <string>
#include <thread>

namespace {
constexpr auto kLook = std::chrono::milliseconds(50);
constexpr int kAttr = attr_of(0, 7);
} // namespace

bool StationWait::look(const char* what, int waited) {
  if (!shown_) {
    under_ = screen_.save(kRow, 1, 1, Screen::Cols);
    shown_ = true;
  }
  std::string text = what;
  if (waited > 0) text += "  (" + std::to_string(waited) + " s)";
  screen_.write(kRow, 1, pic::centre(text, Screen::Cols), kAttr);
  // Giving up leaves the line on the screen until over() is called.
  if (kbd_.take(key::CtrlEsc)) return false;
  std::this_thread::sleep_for(kLook);
  return true;
}

void StationWait::over() {
  if (!shown_) return;
  screen_.restore(kRow, 1, 1, Screen::Cols, under_);
  shown_ = false;
}

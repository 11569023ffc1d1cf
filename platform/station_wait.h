// What the screen says while a station waits for another station's hold:
// a line across the bottom row, Ctrl-Esc to give up. The keyboard is looked
// at between looks at the hold, so a terminating signal ends the program
// there as anywhere else; other keys stay typed ahead.
#pragma once
#include "platform/keyboard.h"
#include "platform/keyed_file.h"
#include "platform/screen.h"

#include <vector>

class StationWait : public HoldWaiter {
public:
  static constexpr int kRow = 25;
  static constexpr const char* kText = "WAITING FOR ANOTHER STATION - Ctrl-Esc TO GIVE UP";

  StationWait(Screen& s, Keyboard& k) : screen_(s), kbd_(k) {}

  bool waiting(int waited) override;
  void over() override;

private:
  Screen& screen_;
  Keyboard& kbd_;
  bool shown_ = false;
  std::vector<Cell> under_;
};

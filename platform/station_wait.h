// What the screen says while a station waits for another station's hold, or
// for the database server to answer again: a line across the bottom row,
// Ctrl-Esc to give up. The keyboard is looked at between looks at the hold,
// so a terminating signal ends the program there as anywhere else; other
// keys stay typed ahead.
#pragma once
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "platform/store/keyed_file.h"

#include <vector>

class StationWait : public HoldWaiter {
public:
  static constexpr int kRow = 25;
  static constexpr const char* kText = "WAITING FOR ANOTHER STATION - Ctrl-Esc TO GIVE UP";
  static constexpr const char* kServerText = "WAITING FOR THE DATABASE - Ctrl-Esc TO GIVE UP";

  StationWait(Screen& s, Keyboard& k) : screen_(s), kbd_(k) {}

  bool waiting(int waited) override { return look(kText, waited); }
  bool reaching(int waited) override { return look(kServerText, waited); }
  void over() override;

private:
  bool look(const char* text, int waited);

  Screen& screen_;
  Keyboard& kbd_;
  bool shown_ = false;
  std::vector<Cell> under_;
};

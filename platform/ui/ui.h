// What the screen engine, the help window and the boxes need of the program:
// the virtual screen, the console that shows it and hands over keys, the
// keyboard in front of it, the speaker, and the places where the help file
// is looked for. Platform grows out of it, so a procedure passes its
// Platform wherever a Ui is asked for.
#pragma once
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ScreenRun;

struct Ui {
  Ui(Console& c, std::string dir) : console(c), kbd(c, screen), workdir(std::move(dir)) {}

  Screen screen;
  Console& console;
  Keyboard kbd;
  std::string workdir; // the working directory (where the help file is looked for last)
  std::string help_file = "Tagomatc.hlp";
  std::string program_dir; // where the program lives
  std::string data_dir;    // its installed data (share/tagomatic)

  // The screen engine's: the screens open now, oldest first, so that a
  // mouse event finds what lies where; how many were ever opened (each
  // screen's serial); the serial of the screen that took the last click,
  // which alone takes a double click.
  std::vector<ScreenRun*> screens;
  uint64_t screens_opened = 0;
  uint64_t clicked_screen = 0;

  // A short beep: 150 Hz for 0.16 s on the PC speaker; the terminal bell here.
  void beep() { console.beep(); }
};

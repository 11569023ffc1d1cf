// The services the procedures rely on, gathered in one place: the screen, the
// keyboard, the clock, the speaker, the files and the help file.
#pragma once
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/device.h"
#include "platform/errors.h"
#include "platform/keyboard.h"
#include "platform/keyed_file.h"
#include "platform/screen.h"
#include "platform/station_wait.h"

#include <string>

struct Platform {
  // `database`: the connection string of the database holding the data
  // files; empty for the files of `dir` (see database_setting.h).
  Platform(Console& c, Clock& clk, std::string dir, std::string database = {})
      : console(c), clock(clk), kbd(c, screen), files(err, dir, std::move(database)), devices(dir),
        workdir(std::move(dir)) {
    files.set_clock(clock);
    files.set_waiter(&hold_wait);
  }

  Screen screen;
  Console& console;
  Clock& clock;
  Keyboard kbd;
  ErrorState err; // the last file or device operation
  FileService files;
  StationWait hold_wait{screen, kbd}; // what the screen says while a hold keeps us waiting
  Devices devices;                    // printers and report files by name
  std::string workdir;
  std::string help_file = "Tagomatc.hlp";
  std::string program_dir; // where the program lives
  std::string data_dir;    // its installed data (share/tagomatic)

  // A short beep: 150 Hz for 0.16 s on the PC speaker; the terminal bell here.
  void beep() { console.beep(); }
};

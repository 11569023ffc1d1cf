// The services the procedures rely on, gathered in one place: the screen, the
// keyboard, the speaker and the help file (its Ui), the clock, the files and
// the devices.
#pragma once
#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/print/device.h"
#include "platform/station_wait.h"
#include "platform/store/keyed_file.h"
#include "platform/ui/ui.h"

#include <string>

struct Platform : Ui {
  // `database`: the connection string of the database holding the data
  // files; empty for the files of `dir` (see database_setting.h).
  Platform(Console& c, Clock& clk, std::string dir, std::string database = {})
      : Ui(c, dir), clock(clk), files(err, dir, std::move(database)), devices(std::move(dir)) {
    files.set_clock(clock);
    files.set_waiter(&hold_wait);
  }

  Clock& clock;
  ErrorState err; // the last file or device operation
  FileService files;
  StationWait hold_wait{screen, kbd}; // what the screen says while a hold keeps us waiting
  Devices devices;                    // printers and report files by name
};

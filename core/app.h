// The running program: the platform services, the data files with their
// record buffers, and the program-wide variables the procedures share.
#pragma once
#include "core/procedures.h"
#include "data/files.h"
#include "platform/platform.h"
#include "platform/screen.h"

#include <cstdint>
#include <string>

class ScreenRun;

struct App {
  explicit App(Platform& p) : pf(p), db(p.files) {}

  Platform& pf;
  DataFiles db;
  Procedures proc; // filled by the shell at start

  // Program-wide variables.
  int16_t FORM_REQUEST = 0; // 1 add, 2 change, 3 delete, 4 choose, 5 fill added; 0 saved
  std::string FORM_MESSAGE; // 30 characters
  int32_t SEND_DATE = 0;    // day number printed on airbills
  std::string PRINT_DEVICE; // 30 characters
  int16_t REPORT_LINE = 0, REPORT_PAGE = 0;
  std::string REPORT_SCOPE; // 15 characters: "Menu" or blank
  ColorMap DEFAULT_COLORS = default_colors();
  ColorMap COLOR_MAP = default_colors();
  bool COLORS_CHANGED = false;

  // Remembered menu choices for the whole run.
  int pulldown_choice[4] = {1, 1, 1, 1};
  ScreenRun* main_screen = nullptr; // while MAIN runs

  // State that procedures keep from one call to the next.
  int destination_choice = 1; // the report destination dialog
  std::string search_text;    // the report viewer
};

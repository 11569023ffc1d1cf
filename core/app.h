// The running program: the platform services, the data files with their
// record buffers, and the program-wide variables the procedures share.
#pragma once
#include "core/procedures.h"
#include "data/files.h"
#include "platform/platform.h"
#include "platform/screen/screen.h"

#include <cstdint>
#include <string>

class ScreenRun;

// The requests handed to a form or a choose-and-return list in FORM_REQUEST.
namespace request {
constexpr int16_t kDone = 0;      // the form saved, the list chose, the dialog was accepted
constexpr int16_t kAdd = 1;       // add a new record
constexpr int16_t kChange = 2;    // change (or view) the record in the buffer
constexpr int16_t kDelete = 3;    // delete the record in the buffer
constexpr int16_t kChoose = 4;    // choose one and return
constexpr int16_t kFillAdded = 5; // fill the blank record the caller has just added
} // namespace request

struct App {
  explicit App(Platform& p) : pf(p), db(p.files) {}

  Platform& pf;
  DataFiles db;
  Procedures proc; // filled by the shell at start

  // Program-wide variables.
  int16_t FORM_REQUEST = request::kDone; // see `request`
  std::string FORM_MESSAGE;              // 30 characters
  int32_t SEND_DATE = 0;                 // day number printed on airbills
  std::string PRINT_DEVICE;              // 30 characters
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
  bool batch_stopped = false; // a print preview was left with Ctrl-Esc: the batch in hand stops
  // The last airbill or label reached no printer, or was refused (an
  // increment of 0): a batch stops at it, its marks kept, and a one-time
  // form stays open.
  bool not_printed = false;
  long batch_left = 0; // while a batch prints: its forms not yet printed, the one in hand included
};

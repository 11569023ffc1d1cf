// The stop box: shown for a failure the program cannot get past. The user
// either ends the program or goes back to the caller, who usually shows the
// box again. And the notice: something went wrong that the program can get
// past (a printer that could not be reached); the user reads it and goes on.
#pragma once
#include "platform/ui/ui.h"

#include <string_view>

namespace stop {
constexpr int kRow = 10, kCol = 16, kRows = 7, kCols = 50; // the box on the screen
constexpr uint8_t kFrameAttr = 0x4F;                       // white on red
constexpr uint8_t kTitleAttr = 0x4E;                       // yellow on red
constexpr uint8_t kTextAttr = 0x4F;
constexpr uint8_t kPromptAttr = 0x4B; // light cyan on red
constexpr int kMessageWidth = 46;
constexpr int kDetailLines = 3; // of a detail at most, below the message
constexpr const char* kTitle = "Program Stop";
constexpr const char* kPrompt = "Press Esc to quit program, Enter to continue";
// The exit status of a program ended from a stop box.
constexpr int kStatus = 1;
} // namespace stop

// Show `message` (trimmed, cut to 46 characters, centred on the box's 4th
// row) until the user answers. Esc, Ctrl-Esc and Ctrl-Q end the program at
// once (throws ProgramEnd with status 1 and the message, for standard error
// once the terminal is back); Enter and Ctrl-Enter close the box, restoring
// the screen beneath, and return. Other keys are ignored. The box is drawn
// in its own colours even while a colour override is in force.
//
// A `detail` (what lies behind the message: an ErrorState's detail) goes on
// the rows below the message, broken between words, up to three rows; the
// box grows by as many rows.
void stop_box(Ui& ui, std::string_view message, std::string_view detail = {});

namespace notice {
constexpr int kRow = 10, kCol = 3, kRows = 7, kCols = 76; // with one row of message, no detail
constexpr uint8_t kFrameAttr = 0x1F;                      // white on blue
constexpr uint8_t kTitleAttr = 0x1E;                      // yellow on blue
constexpr uint8_t kTextAttr = 0x1F;
constexpr uint8_t kPromptAttr = 0x1B; // light cyan on blue
constexpr int kMessageWidth = 72;
constexpr int kMessageLines = 2; // of the message at most
constexpr int kDetailLines = 4;  // of the detail at most
constexpr const char* kTitle = "Notice";
constexpr const char* kPrompt = "Press Enter or Esc to continue";
} // namespace notice

// Show `message` (broken between words over up to two rows of 72 columns)
// and the `detail` below it (each line of it broken the same way, four rows
// at most) until the user presses Enter, Esc, Ctrl-Enter or Ctrl-Esc; then
// the screen beneath is restored and the caller goes on. A notice never ends
// the program. Drawn in its own colours, as the stop box.
void notice_box(Ui& ui, std::string_view message, std::string_view detail = {});

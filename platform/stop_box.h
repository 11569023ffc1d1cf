// The stop box: shown for a failure the program cannot get past. The user
// either ends the program or goes back to the caller, who usually shows the
// box again.
#pragma once
#include "platform/platform.h"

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
} // namespace stop

// Show `message` (trimmed, cut to 46 characters, centred on the box's 4th
// row) until the user answers. Esc, Ctrl-Esc and Ctrl-Q end the program at
// once (throws ProgramEnd); Enter and Ctrl-Enter close the box, restoring the
// screen beneath, and return. Other keys are ignored. The box is drawn in
// its own colours even while a colour override is in force.
//
// A `detail` (what lies behind the message: an ErrorState's detail) goes on
// the rows below the message, broken between words, up to three rows; the
// box grows by as many rows.
void stop_box(Platform& pf, std::string_view message, std::string_view detail = {});

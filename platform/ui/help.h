// The F1 help window and the help file behind it.
//
// The help file (Ui::help_file, "Tagomatc.hlp") is plain text, one
// section per topic. A section starts with a line holding only the topic's
// name in square brackets, e.g. "[Main2]" (names compared exactly), and runs
// to the next such line or the end of the file. Every line of a section is
// shown as it stands: up to 56 characters (longer lines are cut), tabs shown
// as blanks, a trailing CR and trailing blanks and tabs dropped (a header
// line may have them too), blank lines at the section's end dropped.
// Lines before the first section are the file's own notes and never shown.
//
// The file is looked for next to the program (Ui::program_dir), then
// in its installed data (Ui::data_dir, share/tagomatic), then in the
// working directory (Ui::workdir); a help_file holding a '/' is used as
// the path it names.
#pragma once
#include "platform/ui/ui.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace help {
constexpr int kRow = 5, kCol = 11, kRows = 18, kCols = 60; // the window on the screen
constexpr int kTextRow = 2, kTextCol = 3;                  // first text line, in the window
constexpr int kTextRows = 14, kTextCols = 56;              // lines shown at a time, and their width
constexpr uint8_t kFrameAttr = 0x3F;                       // white on cyan
constexpr uint8_t kTextAttr = 0x30;                        // black on cyan
constexpr uint8_t kHintAttr = 0x3E;                        // yellow on cyan
constexpr const char* kNoHelp = "No help is available for this topic.";

// The path of the help file, or empty when there is none.
std::string find_file(const Ui& ui);
// The lines of `topic` in the help file at `path` (cut to 56 characters);
// nothing when the file cannot be read or has no such topic.
std::optional<std::vector<std::string>> load_topic(const std::string& path, std::string_view topic);
} // namespace help

// Show the help window for `topic` until the user closes it (Esc, Ctrl-Esc
// or Enter); Up, Down, PgUp, PgDn, Home and End scroll. The screen beneath
// and the cursor are restored on return. Keys come through the keyboard, so
// the idle routine keeps running.
void show_help(Ui& ui, std::string_view topic);

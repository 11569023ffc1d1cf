// The viewer on a text file, with its pace: how soon and how often a long
// read or search says so on the terminal, and how it is shared out over
// threads. VIEW_, VIEW_OPEN and VIEW_FORM (logs.h) use the usual pace; the
// tests set their own.
#pragma once
#include "platform/text/line_index.h"
#include "platform/text/text_lines.h"

#include <string>

struct App;

struct ViewerPace {
  int first_ms = 100; // a read shorter than this shows nothing on the way
  int every_ms = 100; // then its message and line are drawn again at most this often
  ScanShape shape;
};

// The viewer on `text` until Esc or Ctrl-Esc; returns that key, 0 when the
// file could not be opened. `every_line`: empty lines are all kept (a
// printed form's image), not shrunk to two. `message` stands in row 1 until
// the first key.
int view_text(App& app, TextFile text, bool every_line, const std::string& message,
              const ViewerPace& pace = {});

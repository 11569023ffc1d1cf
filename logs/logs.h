// The log browser, the log report, the viewer, printers and colours.
#pragma once
#include <string>
struct App;

void LOG_MENU(App& app);
void SHOW_LOG(App& app);
void NO_LOG(App& app);
void PRINT_LOG(App& app);
void GETDEVICE2_(App& app);
void SHOWCANCEL_(App& app);
void VIEW_(App& app, const std::string& file_name);
// The viewer on a file already open on `fd` (a temporary file without a
// name); `fd` stays open.
void VIEW_OPEN(App& app, int fd);
// The viewer on the image of a printed form (the print preview), open on
// `fd`: every line kept as it stands, `message` in the top row until the
// first key. Returns the key that ended it, Esc or Ctrl-Esc; 0 when the file
// could not be read.
int VIEW_FORM(App& app, int fd, const std::string& message);
void SEL_PRINTER(App& app);
void SHOW_PRINT(App& app);
void EDIT_COLORS(App& app);

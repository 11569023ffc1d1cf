// The procedures that one subsystem calls in another. Each subsystem defines
// its own; the shell puts them into this table at start, so that no subsystem
// depends on another and each folder builds on core/ alone.
#pragma once
#include <string>
struct App;

struct Procedures {
  void (*UPD_RECP)(App&) = nullptr;                  // forms: one recipient (the recipient list)
  void (*LOG_MENU)(App&) = nullptr;                  // logs: a recipient's log (F10 on the recipient form)
  void (*CHOOSE_LABEL)(App&) = nullptr;              // labels: one airbill (the one-time forms)
  void (*EXP_LABEL)(App&) = nullptr;                 // labels: one Express Mail label (the one-time forms)
  void (*VIEW_)(App&, const std::string&) = nullptr; // logs: the report viewer
  // logs: a printed form's image, open on a descriptor, in the viewer: the print
  // preview (the key that ended it)
  int (*VIEW_FORM)(App&, int fd, const std::string& message) = nullptr;
};

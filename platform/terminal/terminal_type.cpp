// The terminal type check, apart from terminal.cpp: <term.h> defines a macro
// for every terminfo capability (lines, columns, ...).
#include "platform/terminal/terminal.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <unistd.h>

std::string terminal_type_problem() {
  const char* env = std::getenv("TERM");
  std::string name = env && *env ? env : "";
  if (name.empty()) return "the terminal type is not set; set TERM (for example TERM=xterm-256color)";
  // Asked before ncurses takes the screen: a failed newterm() leaves memory behind.
  int found = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &found) != OK)
    return "unknown terminal type '" + name + "'; set TERM to your terminal's type";
  const char* cup = tigetstr(const_cast<char*>("cup"));
  bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  if (!addressable)
    return "the terminal type '" + name +
           "' cannot place the cursor; Tagomatic needs a full-screen terminal (set TERM, for example "
           "TERM=xterm-256color)";
  return {};
}

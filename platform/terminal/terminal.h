// The console on a real terminal: ncursesw draws the virtual screen, keys are
// read raw from standard input and decoded by KeyDecoder.
//
// Construct one TerminalConsole for the run (at most one at a time). It takes
// over the terminal and hands it back in its destructor, also when a
// ProgramEnd unwinds past it. A terminating signal (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT) makes the next read_key throw ProgramEnd{128 + signal}; a second
// one before that restores the terminal and ends the process at once. Once a
// terminating signal came, every read_key throws. A crash restores the
// terminal before the default action runs.
#pragma once
#include "platform/screen/console.h"
#include "platform/terminal/key_decoder.h"

#include <array>
#include <string>

// Why the terminal that TERM names cannot run the program (not set, unknown,
// or it cannot place the cursor), as one line for the user; empty when it can.
std::string terminal_type_problem();

class TerminalConsole : public Console {
public:
  // Throws std::runtime_error when standard input or output is not a
  // terminal or the terminal type cannot run the program; then nothing has
  // been sent to the terminal. With `mouse` the terminal reports the mouse
  // (its own text selection then wants Shift held); without, the mouse is
  // left to the terminal.
  explicit TerminalConsole(bool mouse = true);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  std::optional<int> read_key(const Screen& s, int timeout_ms) override;
  void beep() override;

private:
  void handle_signals(const Screen& s);
  void render(const Screen& s);
  void render_too_small();
  void redraw_all();
  void suspend();
  bool too_small() const;
  bool read_input();
  void choose_character_set();

  struct screen* term_ = nullptr; // the ncurses SCREEN
  KeyDecoder decoder_;
  // What the terminal is asked for at start and after a stop, and asked to
  // take back at every exit.
  const std::string modes_on_, modes_off_;
  std::array<Cell, Screen::Rows * Screen::Cols> shown_{};
  bool shown_valid_ = false;
  uint64_t shown_generation_ = 0;
  int cursor_shape_ = -1; // curs_set value in force
  int cursor_row_ = -1, cursor_col_ = -1;
  bool small_shown_ = false;
  int colours_ = 0; // colours the terminal has: 0, 8 or 16
  // How each CP437 byte is drawn: the character, or the alternate
  // character set's glyph with this acsc letter.
  struct Glyph {
    char32_t wc = U' ';
    char acs = 0;
  };
  std::array<Glyph, 256> glyphs_{};
};

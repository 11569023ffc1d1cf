// A check of the terminal layer by hand or from the tmux tests: draws a few
// PC glyphs and letters in colour, then names every key it decodes until
// Ctrl-Esc.
#include "platform/screen/keys.h"
#include "platform/screen/screen.h"
#include "platform/terminal/terminal.h"
#include "platform/text/cp437.h"

#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>

namespace {
void draw_glyphs(Screen& s) {
  using namespace cp437;
  s.write(1, 1,
          std::string{DTL, DH, DTR, ' ', DBL, DH, DBR, ' ', STL, SH, STR, ' ', SBL, SH, SBR, ' ', SV, DV},
          0x1E);
  s.write(1, 21, std::string(3, SHADE_DARK), attr_of(12, 0));
  s.write(1, 25, std::string{SMALL_SQUARE, ' ', TRIANGLE_RIGHT}, attr_of(10, 1));
  s.write(1, 29, std::string{ARROW_UP, ARROW_DOWN, ARROW_RIGHT, ARROW_LEFT, ARROW_UPDOWN}, attr_of(0, 7));
  s.write(1, 35, "blink", 0x8F);
  s.write(1, 41, "Ctrl-Esc ends", attr_of(7, 0));
  s.write(1, 55, "caf\x82 \xE1 \xE2", attr_of(7, 0)); // é and ß are Latin-1, Γ is not
  s.write(3, 1, "pid " + std::to_string(getpid()), attr_of(7, 0));
  s.write(4, 1, "Keys:", attr_of(14, 0));
}
} // namespace

int main() {
  try {
    TerminalConsole console;
    Screen s;
    draw_glyphs(s);
    int count = 0;
    const int first_row = 5, rows = Screen::Rows - first_row + 1;
    for (;;) {
      auto k = console.read_key(s, 1000);
      if (!k) continue;
      if (*k == key::CtrlEsc) break;
      ++count;
      std::string name = key::name(*k);
      s.fill(2, 1, 1, Screen::Cols, ' ', attr_of(7, 0));
      s.write(2, 1, "Last key: " + name, attr_of(15, 0));
      s.set_cursor(2, 11 + int(name.size()));
      s.show_cursor(true);
      if (count > rows) s.scroll(first_row, 1, rows, Screen::Cols, 1, attr_of(7, 0));
      char line[80];
      std::snprintf(line, sizeof line, "%3d %s", count, name.c_str());
      s.write(first_row + std::min(count, rows) - 1, 1, line, attr_of(7, 0));
    }
    return 0;
  } catch (const ProgramEnd& e) {
    return e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tagomatic-termcheck: %s\n", e.what());
    return 1;
  }
}

// The F1 help window.
#include "platform/ui/help.h"

#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"

#include <algorithm>

namespace {

void draw_frame(Window& w) {
  using namespace help;
  w.frame(1, 1, kRows, kCols, true, kFrameAttr);
  w.write(kRows - 2, 1, std::string(1, cp437::DVSR) + std::string(size_t(kCols - 2), cp437::SH) + cp437::DVSL,
          kFrameAttr);
  // The title is six characters wide, so in 60 columns it starts at (60 - 6) / 2 + 1 = 28, with 27
  // cells of the frame on either side.
  w.write(1, (kCols - 6) / 2 + 1, " Help ", kFrameAttr);
}

void draw_page(Window& w, const std::vector<std::string>& lines, int top) {
  using namespace help;
  for (int i = 0; i < kTextRows; ++i) {
    size_t n = size_t(top + i);
    // Padding to all 56 columns, and writing blanks past the last line, wipes what the previous
    // page left in these rows.
    w.write(kTextRow + i, kTextCol, pic::fixed(n < lines.size() ? lines[n] : std::string(), kTextCols),
            kTextAttr);
  }
  // The largest top that is useful: 20 lines give 20 - 14 = 6; 14 or fewer give 0, which also
  // leaves out the arrows and the scrolling hint.
  int last_top = std::max(0, int(lines.size()) - kTextRows);
  // Arrows on the right frame say there is more above or below.
  w.write(kTextRow, kCols, std::string(1, top > 0 ? cp437::ARROW_UP : cp437::DV), kFrameAttr);
  w.write(kTextRow + kTextRows - 1, kCols, std::string(1, top < last_top ? cp437::ARROW_DOWN : cp437::DV),
          kFrameAttr);
  std::string hint = "Esc to close";
  if (last_top > 0)
    hint += std::string("   ") + cp437::ARROW_UP + cp437::ARROW_DOWN + " PgUp PgDn Home End to scroll";
  w.write(kRows - 1, kTextCol, pic::fixed(hint, kTextCols), kHintAttr);
}
} // namespace

void show_help(Ui& ui, std::string_view topic) {
  using namespace help;
  std::vector<std::string> lines;
  // A topic whose section holds no text comes back as an empty list, not as nothing, and gets the
  // same notice as a missing one.
  if (auto t = load_topic(find_file(ui), topic); t && !t->empty())
    lines = std::move(*t);
  else
    lines = {kNoHelp};

  CursorHidden cursor(ui.screen);
  Window w(ui.screen, kRow, kCol, kRows, kCols, kTextAttr, false);
  draw_frame(w);
  const int last_top = std::max(0, int(lines.size()) - kTextRows);
  int top = 0;
  for (;;) {
    draw_page(w, lines, top);
    // The mouse wheel over the window scrolls the text three lines.
    int k = ui.kbd.wait([&w](const key::MouseEvent& e) {
      const bool over =
          e.row >= w.row() && e.row < w.row() + w.rows() && e.col >= w.col() && e.col < w.col() + w.cols();
      const bool wheel = e.what == key::Mouse::WheelUp || e.what == key::Mouse::WheelDown;
      // A count of 0 makes an empty list, so a click, or a wheel turn elsewhere, types nothing.
      return std::vector<int>(over && wheel ? 3 : 0, e.what == key::Mouse::WheelUp ? key::Up : key::Down);
    });
    switch (k) {
    case key::Esc:
    case key::CtrlEsc:
    case key::Enter: return;
    case key::Up: top = std::max(0, top - 1); break;
    case key::Down: top = std::min(last_top, top + 1); break;
    case key::PgUp: top = std::max(0, top - kTextRows); break;
    // With 20 lines, PgDn from top 0 goes to min(6, 14) = 6, so the last page stays full.
    case key::PgDn: top = std::min(last_top, top + kTextRows); break;
    case key::Home:
    case key::CtrlHome:
    case key::CtrlPgUp: top = 0; break;
    case key::End:
    case key::CtrlEnd:
    case key::CtrlPgDn: top = last_top; break;
    default: break;
    }
  }
}

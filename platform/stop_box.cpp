#include "platform/stop_box.h"

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/picture.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {
// Lifts the colour override while the box is drawn; puts it back on
// restore() or at the latest when it goes out of scope.
class OverrideLift {
public:
  explicit OverrideLift(Screen& s) : s_(s), saved_(s.override_attr()) { s_.set_override(std::nullopt); }
  ~OverrideLift() { restore(); }
  OverrideLift(const OverrideLift&) = delete;
  OverrideLift& operator=(const OverrideLift&) = delete;
  void restore() {
    if (done_) return;
    s_.set_override(saved_);
    done_ = true;
  }

private:
  Screen& s_;
  std::optional<uint8_t> saved_;
  bool done_ = false;
};

// Text broken into rows of at most `width` characters between words (a
// longer word is cut), at most `most` rows; the last row is cut.
std::vector<std::string> rows_of(std::string_view text, std::size_t width, std::size_t most) {
  std::vector<std::string> rows;
  std::string t = pic::trim(text);
  while (!t.empty() && rows.size() < most) {
    std::size_t cut = t.size() <= width ? t.size() : t.rfind(' ', width);
    if (cut == std::string::npos || cut == 0 || rows.size() + 1 == most) cut = std::min(width, t.size());
    rows.push_back(pic::trim(t.substr(0, cut)));
    t = pic::trim(t.substr(cut));
  }
  return rows;
}

} // namespace

void stop_box(Platform& pf, std::string_view message, std::string_view detail) {
  using namespace stop;
  const std::vector<std::string> below = rows_of(detail, kMessageWidth, kDetailLines);
  const int rows = kRows + int(below.size());
  CursorHidden cursor(pf.screen);
  OverrideLift lift(pf.screen);
  Window w(pf.screen, kRow, kCol, rows, kCols, kTextAttr, false);
  w.frame(1, 1, rows, kCols, true, kFrameAttr);
  // Inside the frame: 48 columns from window column 2.
  const int inner = kCols - 2;
  w.write(2, 2, pic::centre(kTitle, inner), kTitleAttr);
  w.write(4, 2, pic::centre(pic::trim(message).substr(0, kMessageWidth), inner), kTextAttr);
  for (std::size_t i = 0; i < below.size(); ++i)
    w.write(5 + int(i), 2, pic::centre(below[i], inner), kTextAttr);
  w.write(rows - 1, 2, pic::centre(kPrompt, inner), kPromptAttr);
  lift.restore();

  for (;;) {
    int k = pf.kbd.wait();
    if (k == key::Esc || k == key::CtrlEsc || k == key::ctrl('Q')) throw ProgramEnd{};
    if (k == key::Enter || k == key::CtrlEnter) return;
  }
}

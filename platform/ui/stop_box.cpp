#include "platform/ui/stop_box.h"

#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"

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
// longer word is cut), at most `most` rows; the last row is cut. A line end
// in the text always breaks the row.
std::vector<std::string> rows_of(std::string_view text, std::size_t width, std::size_t most) {
  std::vector<std::string> rows;
  for (std::size_t start = 0; start <= text.size() && rows.size() < most;) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string t = pic::trim(text.substr(start, end - start));
    while (!t.empty() && rows.size() < most) {
      std::size_t cut = t.size() <= width ? t.size() : t.rfind(' ', width);
      if (cut == std::string::npos || cut == 0 || rows.size() + 1 == most) cut = std::min(width, t.size());
      rows.push_back(pic::trim(t.substr(0, cut)));
      t = pic::trim(t.substr(cut));
    }
    start = end + 1;
  }
  return rows;
}

struct BoxLook {
  int row, col, rows, cols; // rows: with one message row and no detail
  uint8_t frame, title_attr, text, prompt_attr;
  const char* title;
  const char* prompt;
};

// The box with its rows of message and detail, until `answered(key)`.
template <class Answer>
void run_box(Ui& ui, const BoxLook& look, const std::vector<std::string>& message,
             const std::vector<std::string>& below, Answer answered) {
  const int rows = look.rows + int(message.size()) - 1 + int(below.size());
  CursorHidden cursor(ui.screen);
  OverrideLift lift(ui.screen);
  Window w(ui.screen, look.row, look.col, rows, look.cols, look.text, false);
  w.frame(1, 1, rows, look.cols, true, look.frame);
  // Inside the frame, from window column 2.
  const int inner = look.cols - 2;
  w.write(2, 2, pic::centre(look.title, inner), look.title_attr);
  int r = 4;
  for (const std::string& line : message)
    w.write(r++, 2, pic::centre(line, inner), look.text);
  for (const std::string& line : below)
    w.write(r++, 2, pic::centre(line, inner), look.text);
  w.write(rows - 1, 2, pic::centre(look.prompt, inner), look.prompt_attr);
  lift.restore();
  while (!answered(ui.kbd.wait())) {
  }
}

} // namespace

void stop_box(Ui& ui, std::string_view message, std::string_view detail) {
  using namespace stop;
  const BoxLook look{kRow,       kCol,      kRows,       kCols,  kFrameAttr,
                     kTitleAttr, kTextAttr, kPromptAttr, kTitle, kPrompt};
  const std::string shown = pic::trim(message).substr(0, kMessageWidth);
  run_box(ui, look, {shown}, rows_of(detail, kMessageWidth, kDetailLines), [&](int k) {
    if (k == key::Esc || k == key::CtrlEsc || k == key::ctrl('Q')) {
      std::string why = pic::trim(message);
      if (!pic::trim(detail).empty()) why += " (" + pic::trim(detail) + ")";
      throw ProgramEnd{kStatus, why};
    }
    return k == key::Enter || k == key::CtrlEnter;
  });
}

void notice_box(Ui& ui, std::string_view message, std::string_view detail) {
  using namespace notice;
  const BoxLook look{kRow,       kCol,      kRows,       kCols,  kFrameAttr,
                     kTitleAttr, kTextAttr, kPromptAttr, kTitle, kPrompt};
  std::vector<std::string> shown = rows_of(message, kMessageWidth, kMessageLines);
  if (shown.empty()) shown.emplace_back();
  run_box(ui, look, shown, rows_of(detail, kMessageWidth, kDetailLines),
          [](int k) { return k == key::Enter || k == key::Esc || k == key::CtrlEnter || k == key::CtrlEsc; });
}

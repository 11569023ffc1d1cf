#include "platform/stop_box.h"

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/picture.h"

#include <optional>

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

// Hides the cursor while the box is up; puts it back as it was.
class CursorKeeper {
public:
  explicit CursorKeeper(Screen& s) : s_(s), on_(s.cursor_on()), row_(s.cursor_row()), col_(s.cursor_col()) {
    s_.show_cursor(false);
  }
  ~CursorKeeper() {
    s_.set_cursor(row_, col_);
    s_.show_cursor(on_);
  }
  CursorKeeper(const CursorKeeper&) = delete;
  CursorKeeper& operator=(const CursorKeeper&) = delete;

private:
  Screen& s_;
  bool on_;
  int row_, col_;
};
} // namespace

void stop_box(Platform& pf, std::string_view message) {
  using namespace stop;
  CursorKeeper cursor(pf.screen);
  OverrideLift lift(pf.screen);
  Window w(pf.screen, kRow, kCol, kRows, kCols, kTextAttr, false);
  std::string h(size_t(kCols - 2), cp437::DH);
  w.write(1, 1, std::string(1, cp437::DTL) + h + cp437::DTR, kFrameAttr);
  for (int r = 2; r < kRows; ++r) {
    w.write(r, 1, std::string(1, cp437::DV), kFrameAttr);
    w.write(r, kCols, std::string(1, cp437::DV), kFrameAttr);
  }
  w.write(kRows, 1, std::string(1, cp437::DBL) + h + cp437::DBR, kFrameAttr);
  // Inside the frame: 48 columns from window column 2.
  const int inner = kCols - 2;
  w.write(2, 2, pic::centre(kTitle, inner), kTitleAttr);
  w.write(4, 2, pic::centre(pic::trim(message).substr(0, kMessageWidth), inner), kTextAttr);
  w.write(6, 2, pic::centre(kPrompt, inner), kPromptAttr);
  lift.restore();

  for (;;) {
    int k = pf.kbd.wait();
    if (k == key::Esc || k == key::CtrlEsc || k == key::ctrl('Q')) throw ProgramEnd{};
    if (k == key::Enter || k == key::CtrlEnter) return;
  }
}

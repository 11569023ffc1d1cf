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

} // namespace

void stop_box(Platform& pf, std::string_view message) {
  using namespace stop;
  CursorHidden cursor(pf.screen);
  OverrideLift lift(pf.screen);
  Window w(pf.screen, kRow, kCol, kRows, kCols, kTextAttr, false);
  w.frame(1, 1, kRows, kCols, true, kFrameAttr);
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

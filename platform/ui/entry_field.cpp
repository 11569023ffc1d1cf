// The entry field of the screen engine: editing under its picture, and
// storing what was typed into its variable.
#include "platform/ui/engine.h"

#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/ui/engine_items.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

using engine_item::field_width;

namespace {

// The text of a pattern with every '#' blank.
std::string blank_pattern(const char* pattern) {
  // The literals stay in place: "##/##" becomes two blanks, a slash and two blanks. A null pattern
  // gives an empty text.
  std::string s = pattern ? pattern : "";
  for (char& c : s)
    if (c == '#') c = ' ';
  return s;
}

// Tells whether the user may type at `pos`, counted from 0. In a date, positions 2 and 5 hold the
// slashes.
bool takes_input(const Item& it, int pos) {
  if (it.pic.kind == Pic::Pattern) return it.pic.pattern && it.pic.pattern[pos] == '#';
  if (it.pic.kind == Pic::DateMdy) return pos != 2 && pos != 5;
  return true;
}

// The characters an entry field holds: its width, or the length of a text
// variable longer than that (the field then scrolls as it is edited).
int edit_length(const Item& it) {
  // A field 30 wide over a 60 byte text variable edits 60 characters and shows 30 of them at a
  // time.
  if (it.pic.kind == Pic::Text && it.var.type == VarType::Str && it.var.width > it.width) return it.var.width;
  return field_width(it);
}

} // namespace

// Checks the text, brings it into its stored form, then writes the variable and redraws the field.
// Each refusal beeps and returns before set_var_text(), so the variable keeps its old value.
bool ScreenRun::store_entry(int n, const std::string& text) {
  const Item& it = item(n);
  std::string t = text;
  if ((it.flags & kRequired) && pic::rtrim(t).empty()) {
    ui_.beep();
    return false;
  }
  switch (it.pic.kind) {
  case Pic::DateMdy: {
    int32_t day = 0;
    if (!pic::parse_mdy(t, day)) {
      ui_.beep();
      return false;
    }
    t = pic::date_mdy(day);
    break;
  }
  case Pic::Number:
  case Pic::Commas: {
    std::string digits;
    // Commas and blanks are dropped wherever they stand, so "1,234" is read as 1234.
    for (char c : t)
      if (c != ' ' && c != ',') digits += c;
    int64_t v = 0;
    if (!pic::parse_number(digits, v)) {
      ui_.beep();
      return false;
    }
    // The limit follows the variable: 255 for a byte, 32767 for a short, 2147483647 for the rest.
    // A larger number is refused, not cut.
    int64_t max = it.var.type == VarType::Byte    ? 255
                  : it.var.type == VarType::Short ? std::numeric_limits<int16_t>::max()
                                                  : std::numeric_limits<int32_t>::max();
    if (v > max) {
      ui_.beep();
      return false;
    }
    // Writing the number out anew removes leading zeros: "007" is stored as "7".
    t = std::to_string(v);
    break;
  }
  case Pic::Pattern: {
    bool any = false;
    for (size_t i = 0; i < t.size(); ++i)
      if (takes_input(it, int(i)) && t[i] != ' ') any = true;
    // With only literals left the field counts as blank, and an empty text is stored instead of
    // bare punctuation.
    if (!any) t.clear();
    break;
  }
  default:
    if (it.flags & kLeft) t = pic::ltrim(t);
    break;
  }
  set_var_text(it, t);
  draw_field(n, false);
  return true;
}

// The entry field editor.
ScreenRun::Outcome ScreenRun::run_entry(int n) {
  const Item& it = item(n);
  const int w = edit_length(it);
  const int shown = field_width(it);
  int first = 0; // the first character shown
  const bool numeric = it.pic.kind == Pic::Number || it.pic.kind == Pic::Commas;
  const bool digits_only = numeric || it.pic.kind == Pic::Pattern || it.pic.kind == Pic::DateMdy;
  std::string orig = pic::fixed(value_text(it), w);
  // The value comes right-aligned. Its leading blanks are removed so that editing starts on the
  // first digit.
  if (numeric) orig = pic::fixed(pic::trim(orig), w);
  if (it.pic.kind == Pic::Pattern && pic::rtrim(orig).empty())
    orig = pic::fixed(blank_pattern(it.pic.pattern), w);
  // A blank date still needs its slashes, as the cursor skips those positions and nobody can type
  // them.
  if (it.pic.kind == Pic::DateMdy && pic::rtrim(orig).empty()) orig = "  /  /  ";
  std::string buf = orig;
  // Resumes the text that an alert interrupted. `orig` is still the variable's value, so Esc can
  // undo edits made before the alert.
  if (pending_field_ == n) {
    buf = pending_text_;
    pending_field_ = 0;
  }
  bool insert = (it.flags & kInsert) != 0;
  int pos = 0;
  // Returns w when no input position is left, while prev_input() returns -1. In "##/##" the search
  // from 2 gives 3, and the one back from 3 gives 1.
  auto first_input = [&](int from) {
    while (from < w && !takes_input(it, from))
      ++from;
    return from;
  };
  auto prev_input = [&](int from) {
    --from;
    while (from >= 0 && !takes_input(it, from))
      --from;
    return from;
  };
  pos = first_input(0);
  const int attr = (it.flags & kRev) ? reversed(uint8_t(it.attr)) : it.hi_attr;
  // The part of the text shown: it scrolls to keep the cursor in sight.
  auto visible = [&] {
    // With 10 of 30 characters shown and the cursor moved to 12, `first` becomes 12 - 10 + 1 = 3.
    // The outer clamp stops at 20, so no text is asked for beyond the end.
    first = std::clamp(std::clamp(first, pos - std::max(shown, 1) + 1, pos), 0, std::max(0, w - shown));
    return buf.substr(size_t(first), size_t(shown));
  };
  auto redraw_edit = [&] {
    win_->write(it.row, it.col, visible(), attr);
    // At pos == w the cursor would fall just outside the field, so it is held on the last column
    // shown.
    ui_.screen.set_cursor(row() + it.row - 1, col() + it.col - 1 + std::min(pos - first, shown - 1));
    ui_.screen.set_insert_cursor(insert);
  };
  // A typed character at the cursor; false when the field does not take it.
  auto place = [&](char c) {
    if (it.flags & kUpper) c = char(std::toupper(uint8_t(c)));
    if (digits_only && !std::isdigit(uint8_t(c)) && !(it.pic.kind == Pic::DateMdy && c == ' ')) return false;
    if (pos >= w) return false;
    // Pictures with literals are overwritten even in insert mode, since shifting the text would
    // move the literals.
    if (insert && it.pic.kind != Pic::Pattern && it.pic.kind != Pic::DateMdy) {
      if (buf.back() != ' ') return false; // the text would not fit
      // One character goes in and the blank at the end comes off, so the length stays w.
      buf.insert(size_t(pos), 1, c);
      buf.pop_back();
    } else {
      buf[size_t(pos)] = c;
    }
    return true;
  };
  const bool hidden_before = hide_cursor_;
  hide_cursor_ = false;
  // Puts the cursor setting back on every way out of the editor, whichever return is taken.
  struct Restore {
    bool& flag;
    bool was;
    ~Restore() { flag = was; }
  } restore_cursor{hide_cursor_, hidden_before};
  for (;;) {
    redraw_edit();
    int k = wait_key();
    if (alerted(k)) {
      // The edited text stays on the screen; update() takes it.
      pending_field_ = n;
      pending_text_ = buf;
      win_->write(it.row, it.col, visible(), it.attr);
      field_ = n;
      key_ = k;
      return Outcome::Alert;
    }
    switch (k) {
    case key::Enter:
    case key::Down:
    case key::Tab:
      // A refused value keeps the user in the field with the typed text intact.
      if (!store_entry(n, buf)) continue;
      return complete_field(n, k);
    case key::Esc:
      // The first Esc only undoes the edits. Pressed on unchanged text, it leaves the field
      // backwards.
      if (buf != orig) {
        buf = orig;
        pos = first_input(0);
        continue;
      }
      draw_field(n, false);
      return back_up(n);
    case key::Up:
    case key::ShiftTab:
      // Going back with Up or Shift-Tab drops the edits without storing them.
      buf = orig;
      win_->write(it.row, it.col, buf.substr(0, size_t(shown)), it.attr);
      return back_up(n);
    case key::Left:
      if (int p = prev_input(pos); p >= 0) pos = p;
      continue;
    case key::Right:
      // Right may step past the last character to w, where typing is refused but Backspace still
      // works.
      if (pos < w) pos = first_input(pos + 1);
      continue;
    case key::Home: pos = first_input(0); continue;
    case key::End: {
      int e = int(pic::rtrim(buf).size());
      pos = std::min(e, w);
      continue;
    }
    case key::Ins: insert = !insert; continue;
    case key::CtrlHome:
      // Only input positions are blanked, so the literals of a pattern or date survive.
      for (int i = 0; i < w; ++i)
        if (takes_input(it, i)) buf[size_t(i)] = ' ';
      pos = first_input(0);
      continue;
    case key::CtrlEnd:
      for (int i = pos; i < w; ++i)
        if (takes_input(it, i)) buf[size_t(i)] = ' ';
      continue;
    case key::Backspace: {
      int p = prev_input(pos);
      if (p < 0) {
        ui_.beep();
        continue;
      }
      // Backspace is a step back over any literals followed by Del at the new position.
      pos = p;
      [[fallthrough]];
    }
    case key::Del: {
      if (pos >= w) continue;
      if (it.pic.kind == Pic::Pattern || it.pic.kind == Pic::DateMdy) {
        buf[size_t(pos)] = ' ';
      } else {
        // The rest moves left and a blank fills the end: "abcd" with the cursor on b becomes "acd"
        // and a blank.
        buf.erase(size_t(pos), 1);
        buf += ' ';
      }
      continue;
    }
    default: break;
    }
    if (k == key::Paste) {
      // Pasted text goes in as if typed, but never beyond the field: what
      // does not fit or does not belong is dropped, with one beep.
      bool dropped = false;
      for (char c : ui_.kbd.paste_text()) {
        // A refused character does not move the cursor. Pasting "12/31" into "##/##" drops the
        // slash, because the cursor has already skipped to position 3, and the digits still land
        // correctly.
        if (!place(c)) {
          dropped = true;
          continue;
        }
        int next = first_input(pos + 1);
        pos = next >= w ? w : next;
      }
      if (dropped) ui_.beep();
      continue;
    }
    // The printable test comes first because place() changes the buffer when it succeeds.
    if (!key::is_printable(k) || !place(char(k))) {
      ui_.beep();
      continue;
    }
    int next = first_input(pos + 1);
    if (next >= w && (it.flags & kAutoSkip)) {
      // If the value is refused, the cursor stays on the last position, ready for a correction.
      if (!store_entry(n, buf)) continue;
      return complete_field(n, key::Enter);
    }
    pos = next >= w ? w : next;
  }
}

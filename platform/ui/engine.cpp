#include "platform/ui/engine.h"

#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/ui/help.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace {

bool is_field(ItemKind k) {
  return k == ItemKind::Entry || k == ItemKind::Choice || k == ItemKind::Pause || k == ItemKind::List ||
         k == ItemKind::HMenu || k == ItemKind::VMenu;
}

bool is_stop(const Item& it) { return it.kind == ItemKind::Entry && it.pic.kind == Pic::None; }

int menu_count(const Item& it) { return int(it.choices.size()); }

// The next item after `from` (1-based, going round) whose text starts with
// the typed character, case ignored and leading blanks skipped; 0 for none.
int next_starting_with(const std::vector<ChoiceText>& items, int from, int k) {
  const int count = int(items.size());
  const int ch = std::toupper(k);
  for (int step = 1; step <= count; ++step) {
    int i = (from - 1 + step) % count + 1;
    const char* t = items[size_t(i - 1)].text;
    while (*t == ' ')
      ++t;
    if (std::toupper(uint8_t(*t)) == ch) return i;
  }
  return 0;
}

// The text of a pattern with every '#' blank.
std::string blank_pattern(const char* pattern) {
  std::string s = pattern ? pattern : "";
  for (char& c : s)
    if (c == '#') c = ' ';
  return s;
}

bool takes_input(const Item& it, int pos) {
  if (it.pic.kind == Pic::Pattern) return it.pic.pattern && it.pic.pattern[pos] == '#';
  if (it.pic.kind == Pic::DateMdy) return pos != 2 && pos != 5;
  return true;
}

int field_width(const Item& it) {
  if (it.pic.kind == Pic::Pattern && it.pic.pattern) return int(std::strlen(it.pic.pattern));
  if (it.pic.kind == Pic::DateMdy) return 8;
  return it.width;
}

// The characters an entry field holds: its width, or the length of a text
// variable longer than that (the field then scrolls as it is edited).
int edit_length(const Item& it) {
  if (it.pic.kind == Pic::Text && it.var.type == VarType::Str && it.var.width > it.width) return it.var.width;
  return field_width(it);
}

} // namespace

ScreenRun::ScreenRun(Ui& ui, const ScreenDecl& d, void* data)
    : ui_(ui), d_(d), data_(static_cast<uint8_t*>(data)) {
  int row = d.row, col = d.col;
  if (row == 0) {
    // No fixed place: below the cursor when it fits, else above, else centred.
    int cr = ui.screen.cursor_row();
    if (cr + 1 + d.rows - 1 <= Screen::Rows)
      row = cr + 1;
    else if (cr - d.rows >= 1)
      row = cr - d.rows;
    else
      row = (Screen::Rows - d.rows) / 2 + 1;
    col = std::clamp(ui.screen.cursor_col() - d.cols / 2, 1, Screen::Cols - d.cols + 1);
  }
  win_ = std::make_unique<Window>(ui.screen, row, col, d.rows, d.cols, d.attr, d.shadow);
  for (const Item& it : d.items)
    if (is_field(it.kind)) fields_.push_back(&it);
  size_t n = fields_.size();
  visited_.assign(n + 1, false);
  menu_choice_.assign(n + 1, 1);
  choice_idx_.assign(n + 1, 1);
  list_filled_.assign(n + 1, 0);
  list_bar_.assign(n + 1, 1);
  redraw();
}

ScreenRun::~ScreenRun() { ui_.screen.show_cursor(false); }

void ScreenRun::redraw() {
  win_->clear();
  for (const Item& it : d_.items)
    draw_item(it);
  display();
  for (int n = 1; n <= fields(); ++n) {
    const Item& it = item(n);
    if (it.kind == ItemKind::HMenu || it.kind == ItemKind::VMenu) draw_menu(n, false);
  }
}

void ScreenRun::draw_item(const Item& it) {
  switch (it.kind) {
  case ItemKind::Text:
    if (it.text) win_->write(it.row, it.col, it.text, it.attr);
    break;
  case ItemKind::Area:
    win_->fill(it.row, it.col, it.height, it.width, uint8_t(it.text ? it.text[0] : ' '), it.attr);
    break;
  case ItemKind::Box:
    win_->frame(it.row, it.col, it.height, it.width, !it.text || std::strcmp(it.text, "single") != 0,
                it.attr);
    break;
  case ItemKind::HLine: {
    const char* t = it.text ? it.text : "\xC4\xC4\xC4";
    std::string s = std::string(1, t[0]) + std::string(size_t(std::max(it.width - 2, 0)), t[1]) + t[2];
    win_->write(it.row, it.col, s, it.attr);
    break;
  }
  case ItemKind::Pause:
    if (it.text) win_->write(it.row, it.col, it.text, it.attr);
    break;
  case ItemKind::Choice:
    for (const ChoiceText& c : it.choices)
      win_->write(c.row, c.col, c.text, c.attr != kKeepColour ? c.attr : it.choice_attr);
    break;
  default: break;
  }
}

// ---- variables ----

std::string ScreenRun::value_text(const Item& it) const {
  if (!data_ || it.var.type == VarType::None) return {};
  const uint8_t* p = data_ + it.var.offset;
  int64_t v = 0;
  switch (it.var.type) {
  case VarType::Str: {
    std::string s(reinterpret_cast<const char*>(p), it.var.width);
    for (char& c : s)
      if (c == '\0') c = ' ';
    return s;
  }
  case VarType::Byte: v = *p; break;
  case VarType::Short: {
    int16_t x;
    std::memcpy(&x, p, 2);
    v = x;
    break;
  }
  case VarType::Long: {
    int32_t x;
    std::memcpy(&x, p, 4);
    v = x;
    break;
  }
  case VarType::None: break;
  }
  switch (it.pic.kind) {
  case Pic::DateMdy: return pic::date_mdy(int32_t(v));
  case Pic::Commas: return pic::number(v, it.width, true);
  case Pic::Number: return pic::number(v, it.width, false);
  default: return pic::number(v, it.width, false);
  }
}

void ScreenRun::set_var_text(const Item& it, const std::string& text) {
  if (!data_ || it.var.type == VarType::None) return;
  uint8_t* p = data_ + it.var.offset;
  if (it.var.type == VarType::Str) {
    std::string s = pic::fixed(text, it.var.width);
    std::memcpy(p, s.data(), it.var.width);
    return;
  }
  int64_t v = 0;
  if (it.pic.kind == Pic::DateMdy) {
    int32_t day = 0;
    pic::parse_mdy(text, day);
    v = day;
  } else {
    pic::parse_number(text, v);
  }
  switch (it.var.type) {
  case VarType::Byte: *p = uint8_t(v); break;
  case VarType::Short: {
    int16_t x = int16_t(v);
    std::memcpy(p, &x, 2);
    break;
  }
  case VarType::Long: {
    int32_t x = int32_t(v);
    std::memcpy(p, &x, 4);
    break;
  }
  default: break;
  }
}

// The text shown in a field for its variable.
static std::string shown_text(const Item& it, const std::string& value) {
  int w = field_width(it);
  return pic::fixed(value, w);
}

void ScreenRun::draw_field(int n, bool active) {
  const Item& it = item(n);
  if (it.kind == ItemKind::Entry) {
    if (is_stop(it)) return;
    int a = active ? ((it.flags & kRev) ? reversed(uint8_t(it.attr)) : it.hi_attr) : it.attr;
    win_->write(it.row, it.col, shown_text(it, value_text(it)), a);
  } else if (it.kind == ItemKind::Choice) {
    if (!(it.flags & (kNoShowValue | kShowLabel)) && it.width > 0)
      win_->write(it.row, it.col, pic::fixed(value_text(it), it.width), it.attr);
    draw_choices(n, choice_idx_[size_t(n)], active);
  }
}

void ScreenRun::display(int n) {
  if (n == 0 || n == pending_field_) pending_field_ = 0;
  for (int i = 1; i <= fields(); ++i) {
    if (n && i != n) continue;
    const Item& it = item(i);
    if (it.kind == ItemKind::Choice) choice_idx_[size_t(i)] = initial_choice(i);
    draw_field(i, false);
  }
  for (const Item& it : d_.items)
    if (it.kind == ItemKind::Display && it.var.type != VarType::None && n == 0)
      win_->write(it.row, it.col, pic::fixed(value_text(it), it.width), it.attr);
}

void ScreenRun::update(int n) {
  // Fields show their variables, except an entry field left by an alerted
  // key while its text was being edited.
  if (pending_field_ && (n == 0 || n == pending_field_)) {
    set_var_text(item(pending_field_), pending_text_);
    pending_field_ = 0;
  }
}

void ScreenRun::erase(int n) {
  for (int i = 1; i <= fields(); ++i) {
    if (n && i != n) continue;
    const Item& it = item(i);
    if (it.var.type == VarType::None || !data_) continue;
    std::memset(data_ + it.var.offset, it.var.type == VarType::Str ? ' ' : 0, it.var.width);
    draw_field(i, false);
  }
}

void ScreenRun::show(int id, const std::string& text) {
  for (const Item& it : d_.items)
    if (it.kind == ItemKind::Display && it.id == id)
      win_->write(it.row, it.col, pic::fixed(text, it.width), it.attr);
}

int ScreenRun::number_of(int id) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i]->id == id) return int(i + 1);
  return 0;
}

void ScreenRun::alert(int k) { alert(k, k); }
void ScreenRun::alert(int from, int to) {
  if (alerts_.size() < 16) alerts_.emplace_back(from, to);
}

bool ScreenRun::alerted(int k) const {
  for (auto [a, b] : alerts_)
    if (k >= a && k <= b) return true;
  return false;
}

void ScreenRun::select(int n) {
  if (n < 1) n = 1;
  if (n > fields()) n = fields();
  cur_ = n;
}

int ScreenRun::menu_choice(int n) const { return menu_choice_.at(size_t(n)); }
void ScreenRun::set_menu_choice(int n, int c) {
  const Item& it = item(n);
  menu_choice_.at(size_t(n)) = std::clamp(c, 1, std::max(1, menu_count(it)));
  draw_menu(n, false);
}
int ScreenRun::choice_index(int n) const { return choice_idx_.at(size_t(n)); }

void ScreenRun::set_list(int n, int filled, int bar) {
  list_filled_.at(size_t(n)) = filled;
  list_bar_.at(size_t(n)) = std::clamp(bar, 1, std::max(1, item(n).height));
}
int ScreenRun::list_bar(int n) const { return list_bar_.at(size_t(n)); }
int ScreenRun::list_filled(int n) const { return list_filled_.at(size_t(n)); }

void ScreenRun::scroll_list(int n, int k) {
  const Item& it = item(n);
  ui_.screen.scroll(row() + it.row - 1, col() + it.col - 1, it.height, it.width, k, it.attr);
}

void ScreenRun::list_row(int n, int r, int off, const std::string& text) {
  const Item& it = item(n);
  win_->write(it.row + r - 1, it.col + off, text, it.attr);
}

void ScreenRun::draw_list_bar(int n, bool on) {
  const Item& it = item(n);
  int r = list_bar_[size_t(n)];
  ui_.screen.recolour(row() + it.row + r - 2, col() + it.col - 1, 1, it.width,
                      uint8_t(on ? it.hi_attr : it.attr));
}

void ScreenRun::draw_menu(int n, bool /*active*/) {
  const Item& it = item(n);
  for (int i = 0; i < menu_count(it); ++i) {
    const ChoiceText& c = it.choices[size_t(i)];
    bool hi = menu_choice_[size_t(n)] == i + 1;
    win_->write(c.row, c.col, c.text, hi ? it.hi_attr : it.attr);
  }
}

void ScreenRun::draw_choices(int n, int highlighted, bool active) {
  const Item& it = item(n);
  for (int i = 0; i < int(it.choices.size()); ++i) {
    const ChoiceText& c = it.choices[size_t(i)];
    int base = c.attr != kKeepColour ? c.attr : it.choice_attr;
    bool hi = active && highlighted == i + 1;
    int hi_attr = c.hi_attr != kKeepColour ? c.hi_attr
                  : (it.flags & kRev)      ? reversed(uint8_t(base == kKeepColour ? it.attr : base))
                                           : it.hi_attr;
    int a = hi ? hi_attr : base;
    win_->write(c.row, c.col, c.text, a);
  }
  if ((it.flags & kShowLabel) && highlighted >= 1 && highlighted <= int(it.choices.size())) {
    const char* lab = it.choices[size_t(highlighted - 1)].label;
    win_->write(it.row, it.col, pic::fixed(lab ? lab : "", it.width), it.attr);
  }
}

int ScreenRun::initial_choice(int n) const {
  const Item& it = item(n);
  std::string v = pic::upper(pic::rtrim(value_text(it)));
  if (it.var.type == VarType::None) return choice_idx_[size_t(n)];
  for (size_t i = 0; i < it.choices.size(); ++i) {
    std::string c = pic::upper(pic::rtrim(pic::fixed(it.choices[i].text, it.var.width)));
    if (!v.empty() && c == v) return int(i) + 1;
  }
  return 1;
}

void ScreenRun::help(int n) {
  const Item* it = n >= 1 && n <= fields() ? &item(n) : nullptr;
  const char* topic = it && it->help ? it->help : d_.help;
  show_help(ui_, topic ? topic : "");
}

// ---- the input loop ----

int ScreenRun::wait_key() {
  ui_.screen.show_cursor(!hide_cursor_);
  for (;;) {
    int k = ui_.kbd.wait();
    if (k == key::F(1) && !alerted(k)) {
      help(cur_);
      continue;
    }
    // Only an entry field takes pasted text.
    if (k == key::Paste && (cur_ > fields() || item(cur_).kind != ItemKind::Entry)) {
      ui_.beep();
      continue;
    }
    return k;
  }
}

int ScreenRun::accept() {
  if (fields_.empty()) {
    key_ = wait_key();
    field_ = 0;
    return 0;
  }
  for (;;) {
    int n = cur_;
    visited_[size_t(n)] = true;
    const Item& it = item(n);
    Outcome o;
    if (is_stop(it)) {
      o = complete_field(n, move_key_);
    } else if (completing_) {
      // Completed as if Enter were pressed, without waiting.
      if (it.kind == ItemKind::Entry) {
        if (!store_entry(n, value_text(it))) {
          completing_ = false;
          continue;
        }
      } else if (it.kind == ItemKind::Choice) {
        int c = choice_idx_[size_t(n)];
        if (c >= 1 && c <= int(it.choices.size())) set_var_text(it, it.choices[size_t(c - 1)].text);
        draw_field(n, false);
      }
      o = complete_field(n, key::Enter);
    } else {
      switch (it.kind) {
      case ItemKind::Entry: o = run_entry(n); break;
      case ItemKind::Choice: o = run_choice(n); break;
      case ItemKind::Pause: o = run_pause(n); break;
      case ItemKind::List: o = run_list(n); break;
      default: o = run_menu(n); break;
      }
    }
    if (o == Outcome::Moved) continue;
    return field_;
  }
}

ScreenRun::Outcome ScreenRun::complete_field(int n, int k) {
  field_ = n;
  key_ = k;
  move_key_ = key::Enter;
  if (n >= fields()) {
    completing_ = false;
    cur_ = 1;
  } else {
    cur_ = n + 1;
  }
  return Outcome::Completed;
}

ScreenRun::Outcome ScreenRun::back_up(int n) {
  for (int j = n - 1; j >= 1; --j) {
    if (visited_[size_t(j)] && !is_stop(item(j))) {
      cur_ = j;
      return Outcome::Moved;
    }
  }
  // Nothing visited before: the first field completes with Esc.
  if (n == 1 || is_stop(item(1))) return complete_field(1, key::Esc);
  cur_ = 1;
  return Outcome::Moved;
}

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
    for (char c : t)
      if (c != ' ' && c != ',') digits += c;
    int64_t v = 0;
    if (!pic::parse_number(digits, v)) {
      ui_.beep();
      return false;
    }
    int64_t max = it.var.type == VarType::Byte    ? 255
                  : it.var.type == VarType::Short ? std::numeric_limits<int16_t>::max()
                                                  : std::numeric_limits<int32_t>::max();
    if (v > max) {
      ui_.beep();
      return false;
    }
    t = std::to_string(v);
    break;
  }
  case Pic::Pattern: {
    bool any = false;
    for (size_t i = 0; i < t.size(); ++i)
      if (takes_input(it, int(i)) && t[i] != ' ') any = true;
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
  if (numeric) orig = pic::fixed(pic::trim(orig), w);
  if (it.pic.kind == Pic::Pattern && pic::rtrim(orig).empty())
    orig = pic::fixed(blank_pattern(it.pic.pattern), w);
  if (it.pic.kind == Pic::DateMdy && pic::rtrim(orig).empty()) orig = "  /  /  ";
  std::string buf = orig;
  if (pending_field_ == n) {
    buf = pending_text_;
    pending_field_ = 0;
  }
  bool insert = (it.flags & kInsert) != 0;
  int pos = 0;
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
    first = std::clamp(std::clamp(first, pos - std::max(shown, 1) + 1, pos), 0, std::max(0, w - shown));
    return buf.substr(size_t(first), size_t(shown));
  };
  auto redraw_edit = [&] {
    win_->write(it.row, it.col, visible(), attr);
    ui_.screen.set_cursor(row() + it.row - 1, col() + it.col - 1 + std::min(pos - first, shown - 1));
    ui_.screen.set_insert_cursor(insert);
  };
  // A typed character at the cursor; false when the field does not take it.
  auto place = [&](char c) {
    if (it.flags & kUpper) c = char(std::toupper(uint8_t(c)));
    if (digits_only && !std::isdigit(uint8_t(c)) && !(it.pic.kind == Pic::DateMdy && c == ' ')) return false;
    if (pos >= w) return false;
    if (insert && it.pic.kind != Pic::Pattern && it.pic.kind != Pic::DateMdy) {
      if (buf.back() != ' ') return false; // the text would not fit
      buf.insert(size_t(pos), 1, c);
      buf.pop_back();
    } else {
      buf[size_t(pos)] = c;
    }
    return true;
  };
  const bool hidden_before = hide_cursor_;
  hide_cursor_ = false;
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
      if (!store_entry(n, buf)) continue;
      return complete_field(n, k);
    case key::Esc:
      if (buf != orig) {
        buf = orig;
        pos = first_input(0);
        continue;
      }
      draw_field(n, false);
      return back_up(n);
    case key::Up:
    case key::ShiftTab:
      buf = orig;
      win_->write(it.row, it.col, buf.substr(0, size_t(shown)), it.attr);
      return back_up(n);
    case key::Left:
      if (int p = prev_input(pos); p >= 0) pos = p;
      continue;
    case key::Right:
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
      pos = p;
      [[fallthrough]];
    }
    case key::Del: {
      if (pos >= w) continue;
      if (it.pic.kind == Pic::Pattern || it.pic.kind == Pic::DateMdy) {
        buf[size_t(pos)] = ' ';
      } else {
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
    if (!key::is_printable(k) || !place(char(k))) {
      ui_.beep();
      continue;
    }
    int next = first_input(pos + 1);
    if (next >= w && (it.flags & kAutoSkip)) {
      if (!store_entry(n, buf)) continue;
      return complete_field(n, key::Enter);
    }
    pos = next >= w ? w : next;
  }
}

// Choice fields: the highlight moves between choices by their screen places.
ScreenRun::Outcome ScreenRun::run_choice(int n) {
  const Item& it = item(n);
  const int count = int(it.choices.size());
  int& hi = choice_idx_[size_t(n)];
  if (hi < 1 || hi > count) hi = 1;
  auto at = [&](int i) -> const ChoiceText& { return it.choices[size_t(i - 1)]; };
  // The nearest choice in a direction: dr rows (-1 up, +1 down).
  auto vertical = [&](int dr) {
    int best = 0, best_dist = 1 << 30;
    int r0 = at(hi).row, c0 = at(hi).col;
    for (int i = 1; i <= count; ++i) {
      int dr_i = at(i).row - r0;
      if (dr_i == 0 || (dr_i > 0) != (dr > 0)) continue;
      int dist = std::abs(dr_i) * 1000 + std::abs(at(i).col - c0);
      if (dist < best_dist) best = i, best_dist = dist;
    }
    return best;
  };
  auto horizontal = [&](int dc) {
    int r0 = at(hi).row, c0 = at(hi).col;
    std::vector<int> row;
    for (int i = 1; i <= count; ++i)
      if (at(i).row == r0) row.push_back(i);
    std::sort(row.begin(), row.end(), [&](int a, int b) { return at(a).col < at(b).col; });
    auto p = std::find_if(row.begin(), row.end(), [&](int i) { return at(i).col == c0; });
    int idx = int(p - row.begin()) + dc;
    int m = int(row.size());
    idx = ((idx % m) + m) % m;
    return row[size_t(idx)];
  };
  auto take = [&](int k) {
    set_var_text(it, at(hi).text);
    draw_field(n, false);
    return complete_field(n, k);
  };
  auto leave_unstored = [&](int k) {
    hi = initial_choice(n);
    draw_field(n, false);
    return complete_field(n, k);
  };
  for (;;) {
    draw_field(n, true);
    ui_.screen.set_cursor(row() + at(hi).row - 1, col() + at(hi).col - 1);
    int k = wait_key();
    if (alerted(k)) {
      draw_field(n, false);
      field_ = n;
      key_ = k;
      return Outcome::Alert;
    }
    switch (k) {
    case key::Enter: return take(k);
    case key::Esc:
      hi = initial_choice(n);
      draw_field(n, false);
      return back_up(n);
    case key::Up:
      if (int j = vertical(-1)) {
        hi = j;
        continue;
      }
      hi = initial_choice(n);
      draw_field(n, false);
      return back_up(n);
    case key::Down:
      if (int j = vertical(+1)) {
        hi = j;
        continue;
      }
      if (it.wrap) return take(k);
      return leave_unstored(k);
    case key::Left: hi = horizontal(-1); continue;
    case key::Right: hi = horizontal(+1); continue;
    case key::Tab:
      if (hi < count)
        ++hi;
      else if (it.wrap)
        hi = 1;
      else
        return leave_unstored(k);
      continue;
    case key::ShiftTab:
      if (hi > 1)
        --hi;
      else if (it.wrap)
        hi = count;
      else {
        draw_field(n, false);
        return back_up(n);
      }
      continue;
    case key::Home: hi = 1; continue;
    case key::End: hi = count; continue;
    default: break;
    }
    if (key::is_printable(k)) {
      if (int i = next_starting_with(it.choices, hi, k))
        hi = i;
      else
        ui_.beep();
      continue;
    }
    ui_.beep();
  }
}

ScreenRun::Outcome ScreenRun::run_pause(int n) {
  int k = wait_key();
  if (alerted(k)) {
    field_ = n;
    key_ = k;
    return Outcome::Alert;
  }
  if (k == key::Esc) return back_up(n);
  return complete_field(n, k);
}

// The selection bar of a list: moves inside the filled rows, hands every
// other key back to the procedure.
ScreenRun::Outcome ScreenRun::run_list(int n) {
  int& bar = list_bar_[size_t(n)];
  const int filled = list_filled_[size_t(n)];
  for (;;) {
    if (bar > std::max(filled, 1)) bar = std::max(filled, 1);
    if (filled > 0) draw_list_bar(n, true);
    if (park_row_) ui_.screen.set_cursor(row() + park_row_ - 1, col() + park_col_ - 1);
    int k = wait_key();
    if (filled > 0) draw_list_bar(n, false);
    if (alerted(k)) {
      field_ = n;
      key_ = k;
      return Outcome::Alert;
    }
    switch (k) {
    case key::Up:
      if (bar > 1) {
        --bar;
        continue;
      }
      break;
    case key::Down:
      if (bar < filled) {
        ++bar;
        continue;
      }
      break;
    case key::Home: bar = 1; continue;
    case key::End: bar = std::max(filled, 1); continue;
    case key::Esc: return back_up(n);
    default: break;
    }
    field_ = n;
    key_ = k;
    move_key_ = key::Enter;
    return Outcome::Completed;
  }
}

ScreenRun::Outcome ScreenRun::run_menu(int n) {
  const Item& it = item(n);
  const bool vertical = it.kind == ItemKind::VMenu;
  int& c = menu_choice_[size_t(n)];
  const int count = menu_count(it);
  for (;;) {
    draw_menu(n, true);
    int k = wait_key();
    if (alerted(k)) {
      field_ = n;
      key_ = k;
      return Outcome::Alert;
    }
    int prev = vertical ? key::Up : key::Left;
    int next = vertical ? key::Down : key::Right;
    if (k == prev) {
      if (vertical && c == 1) {
        field_ = n;
        key_ = k;
        return Outcome::Completed;
      }
      c = c > 1 ? c - 1 : count;
      continue;
    }
    if (k == next) {
      if (vertical && c == count) {
        field_ = n;
        key_ = k;
        return Outcome::Completed;
      }
      c = c < count ? c + 1 : 1;
      continue;
    }
    switch (k) {
    case key::Home: c = 1; continue;
    case key::End: c = count; continue;
    case key::Enter:
    case key::Esc:
      field_ = n;
      key_ = k;
      return Outcome::Completed;
    default: break;
    }
    if (!vertical && k == key::Down) {
      field_ = n;
      key_ = k;
      return Outcome::Completed;
    }
    if (key::is_printable(k)) {
      if (int i = next_starting_with(it.choices, c, k))
        c = i;
      else
        ui_.beep();
      continue;
    }
    ui_.beep();
  }
}

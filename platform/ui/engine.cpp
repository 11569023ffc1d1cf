// The screen engine: opening a declared screen, drawing its items and fields,
// and the variables behind the fields.
#include "platform/ui/engine.h"

#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/ui/engine_items.h"
#include "platform/ui/help.h"

#include <algorithm>
#include <cstring>

using engine_item::field_width;
using engine_item::is_stop;
using engine_item::menu_count;

namespace {

// Only these kinds get a field number. Other items, such as Text or Display, are drawn but cannot
// be selected.
bool is_field(ItemKind k) {
  return k == ItemKind::Entry || k == ItemKind::Choice || k == ItemKind::Pause || k == ItemKind::List ||
         k == ItemKind::HMenu || k == ItemKind::VMenu;
}

} // namespace

ScreenRun::ScreenRun(Ui& ui, const ScreenDecl& d, void* data)
    : ui_(ui), serial_(++ui.screens_opened), d_(d), data_(static_cast<uint8_t*>(data)) {
  int row = d.row, col = d.col;
  // Row 0 asks for automatic placement, and the declared column is then ignored as well.
  if (row == 0) {
    // No fixed place: below the cursor when it fits, else above, else centred.
    int cr = ui.screen.cursor_row();
    // Tests the window's bottom row: with the cursor on row 5, a window of 10 rows takes rows 6 to
    // 15.
    if (cr + 1 + d.rows - 1 <= Screen::Rows)
      row = cr + 1;
    else if (cr - d.rows >= 1)
      row = cr - d.rows;
    else
      row = (Screen::Rows - d.rows) / 2 + 1;
    // Centres the window on the cursor, then keeps both edges on the screen. d.cols must not
    // exceed Screen::Cols, or the bounds of clamp would cross.
    col = std::clamp(ui.screen.cursor_col() - d.cols / 2, 1, Screen::Cols - d.cols + 1);
  }
  win_ = std::make_unique<Window>(ui.screen, row, col, d.rows, d.cols, d.attr, d.shadow);
  // Stores pointers into the declaration's items, which must therefore stay in place as long as
  // this object lives.
  for (const Item& it : d.items)
    if (is_field(it.kind)) fields_.push_back(&it);
  // Field numbers start at 1, so each array has one more slot than there are fields and slot 0 is
  // spare.
  size_t n = fields_.size();
  visited_.assign(n + 1, false);
  menu_choice_.assign(n + 1, 1);
  choice_idx_.assign(n + 1, 1);
  list_filled_.assign(n + 1, 0);
  list_bar_.assign(n + 1, 1);
  // Drawing reads the arrays above, so they must have their sizes by now.
  redraw();
  ui_.screens.push_back(this);
}

ScreenRun::~ScreenRun() {
  // Removed by value, wherever it stands in the list, so screens may close in any order.
  std::erase(ui_.screens, this);
  ui_.screen.show_cursor(false);
}

void ScreenRun::redraw() {
  win_->clear();
  // Items are drawn in declaration order, so a later one covers an earlier one where they overlap.
  // The values go on top of them. List rows do not come back here, because list_row writes their
  // text without keeping it.
  for (const Item& it : d_.items)
    draw_item(it);
  display();
  for (int n = 1; n <= fields(); ++n) {
    const Item& it = item(n);
    // draw_field handles only entries and choices, so menus need this pass of their own.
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
    // The text supplies the left end, the repeated middle and the right end, so it needs three
    // characters. Width 10 gives one, eight and one.
    const char* t = it.text ? it.text : "\xC4\xC4\xC4";
    std::string s = std::string(1, t[0]) + std::string(size_t(std::max(it.width - 2, 0)), t[1]) + t[2];
    win_->write(it.row, it.col, s, it.attr);
    break;
  }
  case ItemKind::Pause:
    if (it.text) win_->write(it.row, it.col, it.text, it.attr);
    break;
  case ItemKind::Choice:
    // Draws the choices without a highlight; draw_choices paints over them once the current choice
    // is known.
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
    // A string variable fills its whole width and needs no terminator. Zero bytes become blanks so
    // that a zeroed record shows as empty.
    std::string s(reinterpret_cast<const char*>(p), it.var.width);
    for (char& c : s)
      if (c == '\0') c = ' ';
    return s;
  }
  case VarType::Byte: v = *p; break;
  case VarType::Short: {
    int16_t x;
    // Copied rather than read through a cast pointer, since the offset need not be aligned for the
    // type.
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
    // Brought to exactly var.width characters because that many bytes are copied; no terminator is
    // stored.
    std::string s = pic::fixed(text, it.var.width);
    std::memcpy(p, s.data(), it.var.width);
    return;
  }
  int64_t v = 0;
  if (it.pic.kind == Pic::DateMdy) {
    // parse_mdy leaves `day` alone when it refuses the text, so such text is stored as 0, no date.
    // The same holds for v and parse_number below.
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
    // Such an entry has a field number but shows nothing.
    if (is_stop(it)) return;
    // An active entry is shown in its own colour reversed when kRev is set, otherwise in hi_attr.
    int a = active ? ((it.flags & kRev) ? reversed(uint8_t(it.attr)) : it.hi_attr) : it.attr;
    win_->write(it.row, it.col, shown_text(it, value_text(it)), a);
  } else if (it.kind == ItemKind::Choice) {
    // With kShowLabel, draw_choices writes the label at this same place, so the value is left out.
    if (!(it.flags & (kNoShowValue | kShowLabel)) && it.width > 0)
      win_->write(it.row, it.col, pic::fixed(value_text(it), it.width), it.attr);
    draw_choices(n, choice_idx_[size_t(n)], active);
  }
}

void ScreenRun::display(int n) {
  // Showing the variable again gives up text still being edited, so a later update() does not
  // store it. Call update() first to keep it.
  if (n == 0 || n == pending_field_) pending_field_ = 0;
  for (int i = 1; i <= fields(); ++i) {
    if (n && i != n) continue;
    const Item& it = item(i);
    // The variable may have changed since the last time, so the current choice is worked out from
    // it again.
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
    // Only the variable is set here; the screen is left as it is. Clearing the number makes sure
    // the text is stored once.
    set_var_text(item(pending_field_), pending_text_);
    pending_field_ = 0;
  }
}

void ScreenRun::erase(int n) {
  for (int i = 1; i <= fields(); ++i) {
    if (n && i != n) continue;
    const Item& it = item(i);
    if (it.var.type == VarType::None || !data_) continue;
    // Strings become blanks and numbers 0. For a number, var.width has to be its size in bytes.
    std::memset(data_ + it.var.offset, it.var.type == VarType::Str ? ' ' : 0, it.var.width);
    draw_field(i, false);
  }
}

void ScreenRun::show(int id, const std::string& text) {
  // Every display item with this id gets the text. No variable changes, so an item that has one
  // shows its value again at the next full display().
  for (const Item& it : d_.items)
    if (it.kind == ItemKind::Display && it.id == id)
      win_->write(it.row, it.col, pic::fixed(text, it.width), it.attr);
}

int ScreenRun::number_of(int id) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i]->id == id) return int(i + 1);
  // display, update and erase take 0 to mean all fields, so check for it before passing the result
  // on.
  return 0;
}

void ScreenRun::alert(int k) { alert(k, k); }
void ScreenRun::alert(int from, int to) {
  // Holds at most 16 ranges; further ones are ignored.
  if (alerts_.size() < 16) alerts_.emplace_back(from, to);
}

bool ScreenRun::alerted(int k) const {
  for (auto [a, b] : alerts_)
    if (k >= a && k <= b) return true;
  return false;
}

void ScreenRun::select(int n) {
  // The lower bound goes first, so a screen without fields ends with cur_ at 0, the spare slot.
  if (n < 1) n = 1;
  if (n > fields()) n = fields();
  cur_ = n;
}

int ScreenRun::menu_choice(int n) const { return menu_choice_.at(size_t(n)); }
void ScreenRun::set_menu_choice(int n, int c) {
  const Item& it = item(n);
  // The inner max keeps the bounds of clamp in order for a menu without entries.
  menu_choice_.at(size_t(n)) = std::clamp(c, 1, std::max(1, menu_count(it)));
  draw_menu(n, false);
}
int ScreenRun::choice_index(int n) const { return choice_idx_.at(size_t(n)); }

void ScreenRun::set_list(int n, int filled, int bar) {
  // Only records the state. draw_list_bar colours the recorded row, so to move the bar, turn it
  // off before this call and on after it.
  list_filled_.at(size_t(n)) = filled;
  list_bar_.at(size_t(n)) = std::clamp(bar, 1, std::max(1, item(n).height));
}
int ScreenRun::list_bar(int n) const { return list_bar_.at(size_t(n)); }
int ScreenRun::list_filled(int n) const { return list_filled_.at(size_t(n)); }

void ScreenRun::scroll_list(int n, int k) {
  const Item& it = item(n);
  // Window and item positions both count from 1, hence the -1: a window at row 5 with an item at
  // row 3 gives screen row 7.
  ui_.screen.scroll(row() + it.row - 1, col() + it.col - 1, it.height, it.width, k, it.attr);
}

void ScreenRun::list_row(int n, int r, int off, const std::string& text) {
  const Item& it = item(n);
  win_->write(it.row + r - 1, it.col + off, text, it.attr);
}

void ScreenRun::draw_list_bar(int n, bool on) {
  const Item& it = item(n);
  int r = list_bar_[size_t(n)];
  // The bar also counts from 1, so 2 comes off: window row 5, item row 3 and bar 1 give screen row
  // 7.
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
    // The choice's own highlight colour comes first, then the reversed colour under kRev, then the
    // item's. If neither the choice nor choice_attr sets a colour, the item's attr is the one
    // reversed.
    int hi_attr = c.hi_attr != kKeepColour ? c.hi_attr
                  : (it.flags & kRev)      ? reversed(uint8_t(base == kKeepColour ? it.attr : base))
                                           : it.hi_attr;
    int a = hi ? hi_attr : base;
    win_->write(c.row, c.col, c.text, a);
  }
  // The label follows the current choice even when the field is not active.
  if ((it.flags & kShowLabel) && highlighted >= 1 && highlighted <= int(it.choices.size())) {
    const char* lab = it.choices[size_t(highlighted - 1)].label;
    win_->write(it.row, it.col, pic::fixed(lab ? lab : "", it.width), it.attr);
  }
}

int ScreenRun::initial_choice(int n) const {
  const Item& it = item(n);
  std::string v = pic::upper(pic::rtrim(value_text(it)));
  // Without a variable there is nothing to compare, so the choice made earlier stays.
  if (it.var.type == VarType::None) return choice_idx_[size_t(n)];
  for (size_t i = 0; i < it.choices.size(); ++i) {
    // Puts the choice text in the form set_var_text would store, so the two compare alike even
    // when the variable is narrower than the text. The first of two equal choices wins.
    std::string c = pic::upper(pic::rtrim(pic::fixed(it.choices[i].text, it.var.width)));
    if (!v.empty() && c == v) return int(i) + 1;
  }
  // A blank or unknown value starts on the first choice.
  return 1;
}

void ScreenRun::help(int n) {
  // A number outside the fields, such as 0, goes straight to the screen's own topic, which also
  // serves fields without one.
  const Item* it = n >= 1 && n <= fields() ? &item(n) : nullptr;
  const char* topic = it && it->help ? it->help : d_.help;
  show_help(ui_, topic ? topic : "");
}

// The mouse on a screen: each event becomes the keys that the waiting field
// already handles, typed at once, so that a procedure never learns of the
// mouse and every screen keeps its behaviour. A click on a menu item moves
// the highlight there and chooses it; on a list row it moves the bar there,
// and a double click then chooses, as Enter does; on an option of a choice
// field it highlights and takes it. A click on a title of the menu bar under
// an open pull-down closes the pull-down and opens that title's. The wheel
// moves a list, or an area declared kWheel, three rows. Anything else the
// mouse does stands for nothing.
#include "platform/ui/engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWheelRows = 3;

// The position of a screen event in a window, from 1; false outside it.
bool in_window(const Window& w, const key::MouseEvent& e, int& r, int& c) {
  r = e.row - w.row() + 1;
  c = e.col - w.col() + 1;
  return r >= 1 && r <= w.rows() && c >= 1 && c <= w.cols();
}

// The choice (1..n) whose text stands at window position r, c; 0 for none.
int choice_at(const Item& it, int r, int c) {
  for (size_t i = 0; i < it.choices.size(); ++i) {
    const ChoiceText& ch = it.choices[i];
    if (r == ch.row && c >= ch.col && c < ch.col + int(std::strlen(ch.text))) return int(i) + 1;
  }
  return 0;
}

// `n` times the key `less` (n < 0) or `more` (n > 0).
void moves(std::vector<int>& keys, int n, int less, int more) {
  keys.insert(keys.end(), size_t(std::abs(n)), n < 0 ? less : more);
}

} // namespace

std::vector<int> ScreenRun::mouse_keys(const key::MouseEvent& e) {
  using key::Mouse;
  std::vector<int> keys;
  const Item* cur = cur_ >= 1 && cur_ <= fields() ? &item(cur_) : nullptr;
  int r, c;
  const bool inside = in_window(*win_, e, r, c);

  if (e.what == Mouse::WheelUp || e.what == Mouse::WheelDown) {
    const int k = e.what == Mouse::WheelUp ? key::Up : key::Down;
    bool moves_rows = inside && cur && cur->kind == ItemKind::List;
    for (const Item& it : d_.items)
      if ((it.flags & kWheel) && inside && r >= it.row && r < it.row + std::max(it.height, 1) &&
          c >= it.col && c < it.col + it.width)
        moves_rows = true;
    if (moves_rows) keys.assign(kWheelRows, k);
    return keys;
  }

  // A double click counts on the screen that took its first click.
  const bool twice = e.what == Mouse::DoubleClick;
  if (twice && ui_.clicked_screen != serial_) return keys;
  ui_.clicked_screen = serial_;
  if (!cur) return keys;

  if (inside) {
    switch (cur->kind) {
    case ItemKind::HMenu:
    case ItemKind::VMenu: {
      // The second click of a double click finds the item chosen already.
      const int i = choice_at(*cur, r, c);
      if (i == 0 || twice) break;
      const bool vertical = cur->kind == ItemKind::VMenu;
      moves(keys, i - menu_choice_[size_t(cur_)], vertical ? key::Up : key::Left,
            vertical ? key::Down : key::Right);
      keys.push_back(key::Enter);
      break;
    }
    case ItemKind::List: {
      const int row = r - cur->row + 1;
      if (row < 1 || row > list_filled_[size_t(cur_)] || c < cur->col || c >= cur->col + cur->width) break;
      moves(keys, row - list_bar_[size_t(cur_)], key::Up, key::Down);
      if (twice) keys.push_back(key::Enter);
      break;
    }
    case ItemKind::Choice: {
      const int i = choice_at(*cur, r, c);
      if (i == 0 || twice) break;
      keys.push_back(key::Home);
      keys.insert(keys.end(), size_t(i - 1), key::Tab);
      keys.push_back(key::Enter);
      break;
    }
    default: break;
    }
    return keys;
  }

  // Outside a pull-down: a title of the menu bar beneath it. Each pull-down
  // on the way closes with Esc; the bar then moves to the title and opens it
  // (the title of the pull-down that was open only closes it).
  auto self = std::find(ui_.screens.begin(), ui_.screens.end(), this);
  if (self == ui_.screens.end() || cur->kind != ItemKind::VMenu) return keys;
  int closed = 1;
  for (auto below = self; below != ui_.screens.begin(); ++closed) {
    ScreenRun& s = **--below;
    if (!in_window(*s.win_, e, r, c)) {
      const Item* on = s.cur_ >= 1 && s.cur_ <= s.fields() ? &s.item(s.cur_) : nullptr;
      if (on && on->kind == ItemKind::VMenu) continue; // another pull-down on the way
      return keys;
    }
    const Item* bar = s.cur_ >= 1 && s.cur_ <= s.fields() ? &s.item(s.cur_) : nullptr;
    const int i = bar && bar->kind == ItemKind::HMenu ? choice_at(*bar, r, c) : 0;
    if (i == 0) return keys;
    keys.assign(size_t(closed), key::Esc);
    const int from = s.menu_choice_[size_t(s.cur_)];
    if (i != from) {
      moves(keys, i - from, key::Left, key::Right);
      keys.push_back(key::Enter);
    }
    return keys;
  }
  return keys;
}

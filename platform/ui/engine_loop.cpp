// The accept loop of the screen engine and the fields it runs besides the
// entry field: choices, pauses, lists and menus.
#include "platform/ui/engine.h"

#include "platform/screen/keys.h"
#include "platform/ui/engine_items.h"

#include <algorithm>
#include <cctype>

using engine_item::is_stop;
using engine_item::menu_count;

namespace {

// The next item after `from` (1-based, going round) whose text starts with
// the typed character, case ignored and leading blanks skipped; 0 for none.
int next_starting_with(const std::vector<ChoiceText>& items, int from, int k) {
  // Starting one past `from` and stopping after `count` steps makes the current item the last one
  // tried. With 3 items and `from` 3, step 1 gives (2 + 1) % 3 + 1 = 1. A sole match therefore
  // returns itself instead of 0.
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

} // namespace

// ---- the input loop ----

int ScreenRun::wait_key() {
  // run_entry() clears hide_cursor_ while it edits, so the cursor is set again at each wait.
  ui_.screen.show_cursor(!hide_cursor_);
  for (;;) {
    int k = ui_.kbd.wait([this](const key::MouseEvent& e) { return mouse_keys(e); });
    // F1 opens help for the current field and the wait goes on, unless the procedure has alerted
    // F1 and wants the key itself.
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

// Runs the handler of field cur_ until one reports Completed or Alert. Both outcomes have set
// field_ and key_ beforehand. Moved only changes cur_, so the loop starts again there without the
// caller noticing.
int ScreenRun::accept() {
  // A screen without fields still waits for one key, so key() is valid and 0 stands for no field.
  if (fields_.empty()) {
    key_ = wait_key();
    field_ = 0;
    return 0;
  }
  for (;;) {
    int n = cur_;
    // Marked before the field runs, because back_up() returns only to fields that have had the
    // focus. The index is the field number itself, not the number less one.
    visited_[size_t(n)] = true;
    const Item& it = item(n);
    Outcome o;
    if (is_stop(it)) {
      o = complete_field(n, move_key_);
    } else if (completing_) {
      // Completed as if Enter were pressed, without waiting.
      if (it.kind == ItemKind::Entry) {
        // A value that fails its own edit ends the automatic completion. The next pass finds
        // completing_ off and lets the user correct this same field.
        if (!store_entry(n, value_text(it))) {
          completing_ = false;
          continue;
        }
      } else if (it.kind == ItemKind::Choice) {
        int c = choice_idx_[size_t(n)];
        // An index outside 1..n means no choice is highlighted, and the variable then keeps its
        // value.
        if (c >= 1 && c <= int(it.choices.size())) set_var_text(it, it.choices[size_t(c - 1)].text);
        draw_field(n, false);
      }
      // Pauses, lists and menus also pass through here without waiting, and cur_ moves on even for
      // lists and menus, which otherwise keep the focus.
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

// Records the result and moves the focus on. With 3 fields, completing field 2 makes 3 current.
// Completing field 3 makes 1 current and ends automatic completion, while field_ still says 3.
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

// Goes to the nearest earlier field that was visited, passing over invisible stops: they complete
// at once and would send the user forward again.
ScreenRun::Outcome ScreenRun::back_up(int n) {
  for (int j = n - 1; j >= 1; --j) {
    if (visited_[size_t(j)] && !is_stop(item(j))) {
      cur_ = j;
      return Outcome::Moved;
    }
  }
  // Nothing visited before: the first field completes with Esc.
  if (n == 1 || is_stop(item(1))) return complete_field(1, key::Esc);
  // Field 1 can be unvisited when the procedure began further on with select(). It then gets the
  // focus without anything being reported as completed.
  cur_ = 1;
  return Outcome::Moved;
}

// Choice fields: the highlight moves between choices by their screen places.
ScreenRun::Outcome ScreenRun::run_choice(int n) {
  const Item& it = item(n);
  const int count = int(it.choices.size());
  // A reference, so each move of the highlight is at once what choice_index() reports and survives
  // an alert.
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
      // A row weighs 1000 columns, so the nearer row wins whatever the column. One row down and 30
      // columns aside is 1030, which beats two rows straight down at 2000. On a tie the earlier
      // choice in the table stays.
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
    // Left and Right follow the screen columns, which need not be the table order.
    std::sort(row.begin(), row.end(), [&](int a, int b) { return at(a).col < at(b).col; });
    auto p = std::find_if(row.begin(), row.end(), [&](int i) { return at(i).col == c0; });
    int idx = int(p - row.begin()) + dc;
    int m = int(row.size());
    // The remainder of a negative number is negative in C++, hence the added m. In a row of 3,
    // Left from index 0 gives -1, then 2, the last choice.
    idx = ((idx % m) + m) % m;
    return row[size_t(idx)];
  };
  auto take = [&](int k) {
    set_var_text(it, at(hi).text);
    draw_field(n, false);
    return complete_field(n, k);
  };
  // Leaves the field without touching its variable. The highlight goes back to initial_choice(),
  // so a choice merely passed over does not stay marked.
  auto leave_unstored = [&](int k) {
    hi = initial_choice(n);
    draw_field(n, false);
    return complete_field(n, k);
  };
  for (;;) {
    draw_field(n, true);
    // Both the window position and the choice position count from 1, so one is taken off: window
    // row 5 and choice row 3 give screen row 7.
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
      // vertical() returns 0 when no choice lies above. Up then leaves the field backwards, as Esc
      // does.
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
      // Below the last row, `wrap` makes Down store the highlighted choice and complete the field.
      // Going round is left to Tab and Shift-Tab.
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
  // Alerts are tested before Esc, so an alerted Esc reaches the procedure instead of moving the
  // focus back.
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
    // The procedure may have filled fewer rows since the last call. An empty list keeps the bar at
    // row 1 but does not draw it.
    if (bar > std::max(filled, 1)) bar = std::max(filled, 1);
    if (filled > 0) draw_list_bar(n, true);
    if (park_row_) ui_.screen.set_cursor(row() + park_row_ - 1, col() + park_col_ - 1);
    int k = wait_key();
    // The bar is taken off before the key is acted on, so the procedure gets back plain rows that
    // it can scroll or rewrite.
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
      // At the top row Up goes to the procedure, which can scroll the list and call accept()
      // again.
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
    // Set by hand instead of through complete_field(), because cur_ must stay on the list. With 10
    // rows filled and the bar on 10, Down returns to the caller, and the next accept() resumes
    // here.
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
      // A pull-down hands back Up on its first item and Down on its last, whereas a horizontal bar
      // goes round at both ends.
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
    // Esc completes the menu too instead of backing up, so the caller must look at key() to tell
    // it from Enter. The menu stays current in both cases.
    case key::Esc:
      field_ = n;
      key_ = k;
      return Outcome::Completed;
    default: break;
    }
    // Down on a horizontal bar goes back to the caller with the highlighted item unchanged.
    if (!vertical && k == key::Down) {
      field_ = n;
      key_ = k;
      return Outcome::Completed;
    }
    if (key::is_printable(k)) {
      // A typed letter only moves the highlight. Enter is still needed to complete the menu.
      if (int i = next_starting_with(it.choices, c, k))
        c = i;
      else
        ui_.beep();
      continue;
    }
    ui_.beep();
  }
}

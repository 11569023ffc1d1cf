// The mouse on the screen engine's screens, headless: each event, where it
// lands, becomes the keys the waiting field handles (a menu bar title, a
// pull-down item, a title under an open pull-down, a list row, a double
// click, the wheel over a list and over an area declared for it, an option
// of a choice field), and stands for nothing elsewhere.
#include "platform/screen/keys.h"
#include "platform/terminal/script_console.h"
#include "platform/ui/engine.h"
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using key::Mouse;

// The menu bar of a whole screen, on row 5.
const ScreenDecl kBar{
    .items = {
        {.kind = ItemKind::HMenu,
         .row = 5,
         .col = 4,
         .choices = {{5, 4, "Edit Lists"}, {5, 21, "Print Labels"}, {5, 38, "Other"}, {5, 71, "Quit"}}}}};
// A pull-down hanging from it at screen row 6, column 20: items on screen
// rows 7 to 10 from column 21.
const ScreenDecl kPullDown{.row = 6,
                           .col = 20,
                           .rows = 6,
                           .cols = 37,
                           .items = {{.kind = ItemKind::VMenu,
                                      .row = 2,
                                      .col = 2,
                                      .choices = {{2, 2, "Print from list"},
                                                  {3, 2, "Print one time"},
                                                  {4, 2, "Mail from list"},
                                                  {5, 2, "Mail one time"}}}}};
// A list window at screen row 2, column 15: rows on screen rows 9 to 20,
// columns 16 to 65.
const ScreenDecl kList{.row = 2,
                       .col = 15,
                       .rows = 24,
                       .cols = 53,
                       .items = {{.kind = ItemKind::Entry, .row = 6, .col = 23},
                                 {.kind = ItemKind::List, .row = 8, .col = 2, .width = 50, .height = 12}}};
// A choice field at screen row 4: "Yes" at column 11, "No" at 16, "None" at 20.
struct Choice {
  char value[4];
};
const ScreenDecl kChoice{.row = 2,
                         .col = 2,
                         .rows = 5,
                         .cols = 30,
                         .items = {{.kind = ItemKind::Choice,
                                    .row = 3,
                                    .col = 2,
                                    .width = 4,
                                    .var = VAR_STR(Choice, value),
                                    .choices = {{3, 10, "Yes"}, {3, 15, "No"}, {3, 19, "None"}}}}};
// The viewer's kind: a pause field, the wheel declared over rows 2 to 24.
const ScreenDecl kViewer{
    .items = {{.kind = ItemKind::Area, .row = 2, .col = 1, .width = 80, .height = 23, .flags = kWheel},
              {.kind = ItemKind::Pause, .row = 1, .col = 2}}};

constexpr int kDone = key::ctrl('Z'); // typed after the events: the case is over

struct Rig {
  ScriptConsole con;
  Ui ui{con, "."};
  // Every key accept() ends with on `s` until kDone (alerted).
  std::vector<int> ended(ScreenRun& s) {
    s.alert(kDone);
    std::vector<int> keys;
    for (;;) {
      s.accept();
      keys.push_back(s.key());
      if (s.key() == kDone) return keys;
    }
  }
};

std::string names(const std::vector<int>& keys) {
  std::string s;
  for (int k : keys)
    s += (s.empty() ? "" : " ") + key::name(k);
  return s;
}

TEST(MouseKeys, EachEventBecomesTheKeysOfWhereItLands) {
  using Look = std::function<std::string(ScreenRun&)>;
  const Look menu = [](ScreenRun& s) { return "item " + std::to_string(s.menu_choice(1)); };
  const Look bar = [](ScreenRun& s) { return "bar " + std::to_string(s.list_bar(2)); };
  const struct Case {
    const char* what;
    const ScreenDecl& decl;
    std::vector<int> events;
    std::string keys; // what accept() ended with, up to kDone
    Look look;
    std::string seen;
  } cases[] = {
      {"bar title", kBar, {key::mouse(Mouse::Click, 5, 40)}, "Enter Ctrl-Z", menu, "item 3"},
      {"bar title, its last letter", kBar, {key::mouse(Mouse::Click, 5, 74)}, "Enter Ctrl-Z", menu, "item 4"},
      {"between titles", kBar, {key::mouse(Mouse::Click, 5, 15)}, "Ctrl-Z", menu, "item 1"},
      {"pull-down item", kPullDown, {key::mouse(Mouse::Click, 9, 25)}, "Enter Ctrl-Z", menu, "item 3"},
      {"pull-down, its frame", kPullDown, {key::mouse(Mouse::Click, 9, 20)}, "Ctrl-Z", menu, "item 1"},
      {"list row", kList, {key::mouse(Mouse::Click, 12, 30)}, "Ctrl-Z", bar, "bar 4"},
      {"list row, double click",
       kList,
       {key::mouse(Mouse::Click, 12, 30), key::mouse(Mouse::DoubleClick, 12, 30)},
       "Enter Ctrl-Z",
       bar,
       "bar 4"},
      {"list row not filled", kList, {key::mouse(Mouse::Click, 19, 30)}, "Ctrl-Z", bar, "bar 1"},
      {"list, beside the rows", kList, {key::mouse(Mouse::Click, 12, 66)}, "Ctrl-Z", bar, "bar 1"},
      {"wheel down the list", kList, {key::mouse(Mouse::WheelDown, 15, 40)}, "Ctrl-Z", bar, "bar 4"},
      {"wheel down and up",
       kList,
       {key::mouse(Mouse::WheelDown, 15, 40), key::mouse(Mouse::WheelDown, 15, 40),
        key::mouse(Mouse::WheelUp, 3, 16)},
       "Down Down Ctrl-Z", // past the last row the list hands Down back
       bar,
       "bar 2"},
      {"wheel beside the list window", kList, {key::mouse(Mouse::WheelDown, 15, 70)}, "Ctrl-Z", bar, "bar 1"},
      {"wheel on the bar", kBar, {key::mouse(Mouse::WheelDown, 5, 40)}, "Ctrl-Z", menu, "item 1"},
      {"choice option",
       kChoice,
       {key::mouse(Mouse::Click, 4, 22)},
       "Enter Ctrl-Z",
       [](ScreenRun& s) { return "choice " + std::to_string(s.choice_index(1)); },
       "choice 3"},
      {"wheel over the viewer's text",
       kViewer,
       {key::mouse(Mouse::WheelUp, 12, 40)},
       "Up Up Up Ctrl-Z",
       {},
       ""},
      {"wheel on the viewer's top line", kViewer, {key::mouse(Mouse::WheelUp, 1, 40)}, "Ctrl-Z", {}, ""},
      {"click on the viewer", kViewer, {key::mouse(Mouse::Click, 12, 40)}, "Ctrl-Z", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Choice var{{'Y', 'e', 's', ' '}};
    ScreenRun s(rig.ui, c.decl, &var);
    if (c.decl.items.back().kind == ItemKind::List) {
      s.set_list(2, 5, 1);
      s.select(2);
    }
    for (int e : c.events)
      rig.con.key(e);
    rig.con.key(kDone);
    EXPECT_EQ(names(rig.ended(s)), c.keys);
    if (c.look) {
      EXPECT_EQ(c.look(s), c.seen);
    }
  }
}

// A title of the menu bar clicked while a pull-down hangs open: the
// pull-down closes (Esc), and the bar moves to the title and opens it; the
// title of the open pull-down only closes it.
TEST(MouseKeys, BarTitleUnderAnOpenPullDown) {
  const struct {
    int col;
    std::string bar_keys;
    int item;
  } cases[] = {{72, "Enter Ctrl-Z", 4}, {6, "Enter Ctrl-Z", 1}, {25, "Ctrl-Z", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.col);
    Rig rig;
    ScreenRun bar(rig.ui, kBar);
    bar.set_menu_choice(1, 2);
    rig.con.key(key::mouse(Mouse::Click, 5, c.col));
    rig.con.key(kDone);
    {
      ScreenRun pull(rig.ui, kPullDown);
      pull.accept();
      EXPECT_EQ(key::name(pull.key()), "Esc"); // the pull-down closes
    }
    EXPECT_EQ(names(rig.ended(bar)), c.bar_keys);
    EXPECT_EQ(bar.menu_choice(1), c.item);
  }
  // Over a window that is not a pull-down (a list opened from one) the bar
  // is out of reach.
  Rig rig;
  ScreenRun bar(rig.ui, kBar);
  ScreenRun pull(rig.ui, kPullDown);
  ScreenRun list(rig.ui, kList);
  list.set_list(2, 5, 1);
  list.select(2);
  rig.con.key(key::mouse(Mouse::Click, 5, 74)); // outside the list window, on "Quit"
  rig.con.key(kDone);
  EXPECT_EQ(names(rig.ended(list)), "Ctrl-Z");
}

// A double click counts only on the screen that took its first click: one
// whose first click opened another screen does nothing there.
TEST(MouseKeys, DoubleClickOnlyWhereItsFirstClickWent) {
  Rig rig;
  ScreenRun pull(rig.ui, kPullDown);
  rig.con.key(key::mouse(Mouse::Click, 10, 25));
  pull.accept();
  EXPECT_EQ(pull.key(), key::Enter); // the item's procedure opens its list
  EXPECT_EQ(pull.menu_choice(1), 4);
  ScreenRun list(rig.ui, kList);
  list.set_list(2, 12, 1);
  list.select(2);
  rig.con.key(key::mouse(Mouse::DoubleClick, 10, 25)); // the same place, now list row 2
  rig.con.key(kDone);
  EXPECT_EQ(names(rig.ended(list)), "Ctrl-Z");
  EXPECT_EQ(list.list_bar(2), 1);
}

} // namespace

// The four pull-downs hanging from the main menu bar, and the keystroke
// feeder that moves from one pull-down to its neighbour.
#include "core/app.h"
#include "core/core.h"
#include "forms/forms.h"
#include "labels/labels.h"
#include "logs/logs.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/ui/engine.h"
#include "shell/shell.h"

#include <cstring>

namespace {
using Proc = void (*)(App&);

// The text fills the space between the side borders: 29 characters in the 31 columns of Edit
// Lists.
struct PullItem {
  const char* text; // padded to the pull-down's width
  Proc proc;
};

// rows is the number of items plus two, for the corner row and the bottom line: five items make 7.
// A new item needs one more row.
struct PullDown {
  const char* help;
  int col, rows, cols;
  std::vector<PullItem> items;
};

void quit(App& app) { GO_DOS(app); }

const PullDown kEditLists{"Edit_lis",
                          3,
                          7,
                          31,
                          {{"Edit Fed Express Sender Info ", UPD_FED_FROM},
                           {"Edit Express Mail Sender Info", UPD_EXP_FROM},
                           {"Edit Recipients List         ", RECP_LIST},
                           {"Show One Time Log Entries    ", LOG_MENU},
                           {"Print Log Report (All)       ", PRINT_LOG}}};
const PullDown kPrintLabels{"Print_f",
                            20,
                            6,
                            37,
                            {{"Print Fed Express labels from list ", FED_LIST},
                             {"Print Fed Express labels one time  ", ONE_TIME_F},
                             {"Print Express Mail labels from list", EXP_LIST},
                             {"Print Express Mail labels one time ", ONE_TIME_E}}};
const PullDown kOther{"Other_m",
                      37,
                      5,
                      22,
                      {{"Select Printer      ", SEL_PRINTER},
                       {"Edit Program Options", EDIT_CTL},
                       {"Edit Color Scheme   ", EDIT_COLORS}}};
const PullDown kQuit{"Quit_pro", 70, 3, 10, {{"Quit    ", quit}}};

constexpr int kBody = attr_of(11, 1);
constexpr char kBottomLine[] = {char(cp437::DBL), char(cp437::DH), char(cp437::DBR), 0};
constexpr int kBorder = attr_of(15, 1);

// The window hangs open from the banner's double line: corners on its first
// row, sides below, a double bottom line.
ScreenDecl make_screen(const PullDown& p) {
  ScreenDecl d{.row = 6, .col = p.col, .rows = p.rows, .cols = p.cols, .attr = kBody, .help = p.help};
  // The corners look swapped but are right: the left one (BB) takes a line coming from the left
  // and turns it down, the right one (C9) takes the line up again to the right.
  d.items.push_back({.kind = ItemKind::Text, .row = 1, .col = 1, .attr = kBorder, .text = "\xBB"});
  d.items.push_back({.kind = ItemKind::Text, .row = 1, .col = p.cols, .attr = kBorder, .text = "\xC9"});
  // Sides run from row 2 to the row above the bottom line, one pair for each item: rows 2 to 6
  // when p.rows is 7.
  for (int r = 2; r < p.rows; ++r) {
    d.items.push_back({.kind = ItemKind::Text, .row = r, .col = 1, .attr = kBorder, .text = "\xBA"});
    d.items.push_back({.kind = ItemKind::Text, .row = r, .col = p.cols, .attr = kBorder, .text = "\xBA"});
  }
  d.items.push_back({.kind = ItemKind::HLine,
                     .row = p.rows,
                     .col = 1,
                     .width = p.cols,
                     .attr = kBorder,
                     .text = kBottomLine});
  Item menu{.kind = ItemKind::VMenu, .row = 2, .col = 2, .attr = kBody, .hi_attr = attr_of(1, 3)};
  // Item 0 goes to row 2, column 2, just inside the border. The choices keep the order of p.items,
  // because run_pulldown() turns a choice number back into an item.
  for (size_t i = 0; i < p.items.size(); ++i)
    menu.choices.push_back({int(i) + 2, 2, p.items[i].text});
  d.items.push_back(menu);
  return d;
}

const ScreenDecl& screen_of(int which) {
  // Built once, at the first call, and kept, so the references handed out stay valid. The order
  // must match kAll in pulldown(), or a window would show one list and run another.
  static const ScreenDecl kScreens[] = {make_screen(kEditLists), make_screen(kPrintLabels),
                                        make_screen(kOther), make_screen(kQuit)};
  return kScreens[which];
}

// which runs from 0 to 3 and is not checked here or in screen_of(); the four procedures at the end
// of the file pass it as a constant.
const PullDown& pulldown(int which) {
  static const PullDown* const kAll[] = {&kEditLists, &kPrintLabels, &kOther, &kQuit};
  return *kAll[which];
}

void clear_recipient(App& app) { blank(app.db.REC); }

// The pull-down loop shared by all four; Edit Lists also clears the
// recipient buffer and marks the log report as covering all recipients.
void run_pulldown(App& app, int which) {
  Platform& pf = app.pf;
  const PullDown& p = pulldown(which);
  const bool edit_lists = which == 0;
  ScreenRun w(pf, screen_of(which));
  w.hide_cursor();
  // Starts on the item last run from this pull-down, which app keeps separately for each of the
  // four.
  w.set_menu_choice(1, app.pulldown_choice[which]);
  for (;;) {
    SHOW_MAIN(app);
    if (edit_lists) clear_recipient(app);
    // Tested at the top of each pass, so it also catches a change made by the procedure just run.
    // The new map must be set before the redraw, which would otherwise use the old colours. The
    // pull-down then closes with a Down keystroke left waiting.
    if (app.COLORS_CHANGED) {
      pf.screen.set_map(app.COLOR_MAP);
      w.redraw();
      PUTKBD(app, keystrokes({key::Down}));
      return;
    }
    pf.kbd.set_idle([&app] { SHOW_CLOCK(app); }, 0);
    if (edit_lists) {
      // Cleared again just before the user chooses, so the chosen procedure starts with an empty
      // recipient and with the report scope set here.
      clear_recipient(app);
      app.REPORT_SCOPE = "Menu";
    }
    // Alerts are dropped and named anew on each pass, so they do not pile up as the loop goes
    // round.
    w.clear_alerts();
    w.alert(key::CtrlEsc);
    w.alert(key::CtrlEnter);
    w.alert(key::Left);
    w.alert(key::Right);
    w.select(1);
    w.accept();
    int k = w.key();
    int choice = w.menu_choice(1);
    switch (k) {
    case key::CtrlEsc:
    case key::Esc: return;
    // The pull-down does not open its neighbour itself. It leaves two keystrokes, one to move
    // along the bar and one to go down, and returns so that its own window closes first.
    case key::Left: PUTKBD(app, keystrokes({key::Left, key::Down})); return;
    case key::Right: PUTKBD(app, keystrokes({key::Right, key::Down})); return;
    case key::Up: continue; // on the first item: nothing happens
    case key::CtrlEnter:
    case key::Enter:
    // Down reaching this switch runs the current item just as Enter does, unlike Up.
    case key::Down:
      // Remembered before the call, so the choice is kept even if the procedure never returns
      // here. Choices count from 1 and items from 0: choice 3 in Edit Lists runs items[2],
      // RECP_LIST.
      app.pulldown_choice[which] = choice;
      p.items[size_t(choice - 1)].proc(app);
      continue;
    default: continue;
    }
  }
}
} // namespace

// The number picks the screen, the item list and the remembered choice alike, and 0 also turns on
// the special handling of Edit Lists.
void EDIT_LISTS(App& app) { run_pulldown(app, 0); }
void PRINT_LABELS(App& app) { run_pulldown(app, 1); }
void OTHER_MENU(App& app) { run_pulldown(app, 2); }
void QUIT_PROC(App& app) { run_pulldown(app, 3); }

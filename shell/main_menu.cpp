// The main screen: banner, date, clock, menu bar, description line, key box.
#include "core/app.h"
#include "core/options_hold.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/ui/engine.h"
#include "platform/ui/stop_box.h"
#include "shell/shell.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {
// Only the date is filled through its id. SHOW_CLOCK and SHOW_MAIN write the clock and the
// description straight to the screen at fixed positions, so moving those items in kMainScreen
// means changing the writes too.
enum { kDate = 1, kClock = 2, kDescription = 3 };

constexpr int kBanner = attr_of(14, 1);
constexpr int kBorder = attr_of(15, 1);
constexpr int kKeyBox = attr_of(0, 7);
constexpr int kKeyName = attr_of(5, 7);

// One corner, 78 line characters and one corner fill the 80 columns. kMainScreen keeps pointers
// into these four strings, so they must be defined above it, as objects in one source file are
// initialised in order, and must not change afterwards.
const std::string kDoubleTop = std::string(1, cp437::DTL) + std::string(78, cp437::DH) + cp437::DTR;
const std::string kDoubleBottom = std::string(1, cp437::DBL) + std::string(78, cp437::DH) + cp437::DBR;
const std::string kSingleTop = std::string(1, cp437::STL) + std::string(78, cp437::SH) + cp437::STR;
// 1 + 18 + 43 + 17 + 1 = 80 columns; the 43 blanks leave the frame open from column 20 to column
// 62.
const std::string kSingleBottom = std::string(1, cp437::SBL) + std::string(18, cp437::SH) +
                                  std::string(43, ' ') + std::string(17, cp437::SH) + cp437::SBR;

const ScreenDecl kMainScreen{
    .row = 1,
    .col = 1,
    .rows = 25,
    .cols = 80,
    .attr = attr_of(0, 7),
    .help = "Main2",
    .items = {
        {.kind = ItemKind::Area, .row = 1, .col = 1, .width = 80, .height = 6, .attr = kBanner},
        {.kind = ItemKind::Display, .row = 1, .col = 3, .width = 11, .attr = kBanner, .id = kDate},
        {.kind = ItemKind::Text, .row = 1, .col = 34, .attr = attr_of(11, 1), .text = "Tagomatic V1.5"},
        {.kind = ItemKind::Display, .row = 1, .col = 69, .width = 10, .attr = kKeepColour, .id = kClock},
        {.kind = ItemKind::Text, .row = 3, .col = 1, .attr = kBorder, .text = kDoubleTop.c_str()},
        {.kind = ItemKind::Text, .row = 4, .col = 1, .attr = kBorder, .text = "\xBA"},
        {.kind = ItemKind::Text, .row = 4, .col = 80, .attr = kBorder, .text = "\xBA"},
        {.kind = ItemKind::Text, .row = 5, .col = 1, .attr = kBorder, .text = "\xBA"},
        {.kind = ItemKind::Text, .row = 5, .col = 80, .attr = kBorder, .text = "\xBA"},
        {.kind = ItemKind::Text, .row = 6, .col = 1, .attr = kBorder, .text = kDoubleBottom.c_str()},
        {.kind = ItemKind::Display, .row = 4, .col = 4, .width = 65, .attr = kKeepColour, .id = kDescription},
        {.kind = ItemKind::HMenu,
         .row = 5,
         .col = 4,
         .attr = attr_of(10, 1),
         .choices = {{5, 4, "Edit Lists"}, {5, 21, "Print Labels"}, {5, 38, "Other"}, {5, 71, "Quit"}},
         .hi_attr = attr_of(1, 2)},
        {.kind = ItemKind::Area,
         .row = 7,
         .col = 1,
         .width = 80,
         .height = 15,
         .attr = attr_of(8, 3),
         .text = "\xB2"},
        {.kind = ItemKind::Text, .row = 22, .col = 1, .attr = kKeyBox, .text = kSingleTop.c_str()},
        {.kind = ItemKind::Text, .row = 23, .col = 1, .attr = kKeyBox, .text = "\xB3"},
        {.kind = ItemKind::Text, .row = 23, .col = 80, .attr = kKeyBox, .text = "\xB3"},
        {.kind = ItemKind::Text, .row = 24, .col = 1, .attr = kKeyBox, .text = "\xB3"},
        {.kind = ItemKind::Text, .row = 24, .col = 80, .attr = kKeyBox, .text = "\xB3"},
        {.kind = ItemKind::Text, .row = 25, .col = 1, .attr = kKeyBox, .text = kSingleBottom.c_str()},
        {.kind = ItemKind::Text, .row = 23, .col = 8, .attr = kKeyName, .text = "F1"},
        {.kind = ItemKind::Text, .row = 23, .col = 11, .attr = kKeyBox, .text = "for"},
        {.kind = ItemKind::Text, .row = 23, .col = 18, .attr = kKeyName, .text = "\x19"},
        {.kind = ItemKind::Text, .row = 23, .col = 20, .attr = kKeyBox, .text = "or"},
        {.kind = ItemKind::Text, .row = 23, .col = 23, .attr = kKeyName, .text = "Enter"},
        {.kind = ItemKind::Text, .row = 23, .col = 35, .attr = kKeyName, .text = "Esc"},
        {.kind = ItemKind::Text, .row = 23, .col = 39, .attr = kKeyBox, .text = "to back up"},
        {.kind = ItemKind::Text, .row = 23, .col = 55, .attr = kKeyName, .text = "\x1A"},
        {.kind = ItemKind::Text, .row = 23, .col = 57, .attr = kKeyBox, .text = "and"},
        {.kind = ItemKind::Text, .row = 23, .col = 61, .attr = kKeyName, .text = "\x1B"},
        {.kind = ItemKind::Text, .row = 23, .col = 63, .attr = kKeyBox, .text = "move between"},
        {.kind = ItemKind::Text, .row = 24, .col = 9, .attr = kKeyBox, .text = "Help"},
        {.kind = ItemKind::Text, .row = 24, .col = 16, .attr = kKeyBox, .text = "Selects a menu"},
        {.kind = ItemKind::Text, .row = 24, .col = 33, .attr = kKeyBox, .text = "from pull down menu"},
        {.kind = ItemKind::Text, .row = 24, .col = 58, .attr = kKeyBox, .text = "pull down menus"},
    }};

// Same order as the choices of the menu bar, and as kPullDowns: choice 3, "Other", reads entry 2.
// A new choice needs an entry in all three.
constexpr const char* kDescriptions[] = {
    "Edit sender and recipient information, print log",
    "Print one time labels or print from list",
    "Edit program options, choose printer, edit colors",
    "Exit this program",
};

using PullDownProc = void (*)(App&);
constexpr PullDownProc kPullDowns[] = {EDIT_LISTS, PRINT_LABELS, OTHER_MENU, QUIT_PROC};

// COLOR.DAT: the colour map in force, created with the default map when missing.
void load_colours(App& app) {
  Platform& pf = app.pf;
  KeyedFile color(pf.files, decl::COLOR);
  color.open();
  if (pf.err.code == err::FileNotFound) {
    color.create();
    color.open();
    // The palette is copied as 32 raw bytes here and back again below, so the map and the record's
    // field must both hold at least that many.
    std::memcpy(app.db.COLOR_REC.COLOR_PALT, app.DEFAULT_COLORS.data(), 32);
    color.add(&app.db.COLOR_REC, 1); // a station starting at the same moment may have added it
    color.close();
    app.COLOR_MAP = app.DEFAULT_COLORS;
    return;
  }
  if (pf.err.failed()) {
    std::string message = "Error opening color file: " + pf.err.text, detail = pf.err.detail;
    // This loop never ends: whenever the box returns it is shown again, so the program does not go
    // on with a colour file it could not open. The texts were copied first, so they stay the same
    // whatever later calls do to pf.err.
    for (;;)
      stop_box(pf, message, detail);
  }
  color.get(1, &app.db.COLOR_REC);
  // An unreadable record 1 is no reason to stop, unlike a file that does not open; the default map
  // is used.
  if (pf.err.failed())
    app.COLOR_MAP = app.DEFAULT_COLORS;
  else
    std::memcpy(app.COLOR_MAP.data(), app.db.COLOR_REC.COLOR_PALT, 32);
  color.close();
}

// Record 1 of the options, added blank when missing, dated today. It is read
// first: dated today already (every start but a desk's first of the day), it
// is not written at all. Otherwise another station may be advancing the
// airbill number meanwhile: the record is held and read again inside one
// change, only its date is changed, and the change is committed once. When
// it cannot be dated (the user gave up waiting for the other station, a full
// disk) the user is told and the program goes on with the options as they
// are stored.
void date_options(App& app) {
  Platform& pf = app.pf;
  KeyedFile& ctl = app.db.fed_ctl;
  CtlRecord& CTL = app.db.CTL;
  // The date is brought to exactly the width of LABEL_DATE, because the field is compared over its
  // full size, without an ending zero.
  const std::string date = pic::fixed(pic::date_mdy(today(pf.clock)), int(sizeof CTL.LABEL_DATE));
  ctl.get(1, &CTL);
  if (pf.err.code == err::RecordNotFound) {
    blank(CTL);
    ctl.add(&CTL, 1);
    if (pf.err.code == err::DuplicateKey) pf.err.clear(); // another station starting added it
  } else if (!pf.err.failed() && std::string_view(CTL.LABEL_DATE, sizeof CTL.LABEL_DATE) == date) {
    return;
  }
  std::optional<FileChange> change;
  // A record just added blank and one dated another day both come here. With an error still set
  // the block is skipped, and the end of the function reports it.
  if (!pf.err.failed() && begin_and_hold_options(app, change)) {
    pic::put(CTL.LABEL_DATE, date);
    ctl.put(&CTL); // ends the hold
    if (!pf.err.failed()) change->commit();
    change.reset(); // undone when the put failed
  }
  if (!pf.err.failed()) return;
  // The error is copied before the release and the new read, since either may overwrite pf.err and
  // the user must be told the first cause.
  const ErrorState e = pf.err;
  ctl.release();
  // CTL may already carry today's date from the put that failed; reading it again brings the
  // memory back to what is stored.
  ctl.get(1, &CTL);
  stop_box(pf, "Ctl: " + e.text, e.detail);
}
} // namespace

void SHOW_CLOCK(App& app) {
  // The time is read once, so hour, minute and second belong together. Row 1, column 69 is the
  // place of the kClock item.
  DateTime t = app.pf.clock.now();
  app.pf.screen.write(1, 69, pic::clock_text(t.hour, t.minute, t.second), kKeepColour);
}

void SHOW_MAIN(App& app) {
  SHOW_CLOCK(app);
  // Choices count from 1. main_screen is null while MAIN replaces its screen and after it has
  // ended; the first choice then stands in and keeps the index below in range.
  int bar = app.main_screen ? app.main_screen->menu_choice(1) : 1;
  // Padding to the item's 65 columns wipes what a longer description left behind.
  app.pf.screen.write(4, 4, pic::fixed(kDescriptions[bar - 1], 65), kKeepColour);
}

// Sets the colours, builds the screen and dates the options once, then loops: rebuild the screen
// if the colours changed, show the date, wait for a key on the bar, run the chosen pull-down.
// app.main_screen lends the screen to SHOW_MAIN; `screen` here owns it.
void MAIN(App& app) {
  Platform& pf = app.pf;
  load_colours(app);
  pf.screen.set_map(app.COLOR_MAP);
  app.COLORS_CHANGED = false;

  auto screen = std::make_unique<ScreenRun>(pf, kMainScreen);
  // Declared after `screen`, so it is destroyed before it: on every way out, an exception
  // included, the shared pointer is cleared while the ScreenRun still exists.
  struct Forget {
    App& app;
    ~Forget() { app.main_screen = nullptr; }
  } forget{app};
  app.main_screen = screen.get();
  screen->hide_cursor();
  screen->set_menu_choice(1, 1);

  app.SEND_DATE = today(pf.clock);
  date_options(app);

  for (;;) {
    // The flag is looked at on each return to the bar, so a colour change made in a pull-down
    // takes effect here. The new map is set first, for the screen built after it.
    if (app.COLORS_CHANGED) {
      pf.screen.set_map(app.COLOR_MAP);
      // The choice is saved from the old screen, so the bar stays where the user left it.
      int bar = screen->menu_choice(1);
      app.main_screen = nullptr;
      // The shared pointer is already null, so nothing reaches the freed screen. Without this
      // reset the assignment below would build the new ScreenRun while the old one still existed.
      screen.reset();
      screen = std::make_unique<ScreenRun>(pf, kMainScreen);
      app.main_screen = screen.get();
      screen->hide_cursor();
      screen->set_menu_choice(1, bar);
      app.COLORS_CHANGED = false;
    }
    // Written once a round, so after midnight the date changes when the loop next comes round,
    // while the clock follows the idle calls.
    screen->show(kDate, pic::date_month_name(today(pf.clock), false));
    // Set anew each round, so the bar has its own idle work again after a pull-down returns.
    pf.kbd.set_idle([&app] { SHOW_MAIN(app); }, 0);
    screen->clear_alerts();
    screen->alert(key::CtrlEsc);
    screen->alert(key::CtrlEnter);
    screen->select(1);
    screen->accept();
    int k = screen->key();
    // The one return from this loop; the "Quit" choice goes through QUIT_PROC instead.
    if (k == key::CtrlEsc) return;
    // All three keys open the highlighted menu. Choices count from 1 and the table from 0: "Print
    // Labels" is choice 2 and runs kPullDowns[1], PRINT_LABELS.
    if (k == key::CtrlEnter || k == key::Enter || k == key::Down) kPullDowns[screen->menu_choice(1) - 1](app);
    // Esc on the bar: nothing happens.
  }
}

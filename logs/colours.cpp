// The colour scheme: the colour map in force, changed one colour at a time
// (or back to the default) and kept in COLOR.DAT.
#include "core/app.h"
#include "data/files.h"
#include "logs/logs.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/ui/engine.h"
#include "platform/ui/stop_box.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBase = attr_of(7, 0);
constexpr int kHeading = attr_of(11, 0);
constexpr int kLabel = attr_of(13, 0);
constexpr int kAsk = attr_of(14, 0);
constexpr int kPrompt = attr_of(10, 0);
constexpr int kSampleCol = 4; // the samples of colour c at window column 4 + 2c
constexpr int kDefaultChoice = 17;

// The names of the colours as they are shown, centred in 14 characters.
constexpr const char* kNames[] = {
    "    Black     ", "     Blue     ", "    Green     ", "     Cyan    ",
    "     Red      ", "   Magenta    ", "    Brown     ", "    White     ",
    "     Gray    ",  " Bright Blue  ", " Bright Green ", " Bright Cyan  ",
    "  Bright Red  ", "Bright Magenta", "    Yellow    ", " Bright White ",
};
constexpr const char* kDefaultName = "   Default    ";

// The dialog's fields, named in its table.
enum Field : int { kChange = 101, kNew, kConfirm };

// The 16 samples of a row in their true colours, each highlighted on light
// grey so that its colour still shows; optionally "Default" after them.
std::vector<ChoiceText> samples(int row, bool with_default) {
  std::vector<ChoiceText> v;
  for (int c = 0; c < 16; ++c)
    v.push_back({row, kSampleCol + 2 * c, "\xFE", attr_of(c, 0), kNames[c], attr_of(c, 7)});
  if (with_default) v.push_back({row, 36, "Default", kBase, kDefaultName});
  return v;
}

const ScreenDecl kDialog{
    .row = 5,
    .col = 8,
    .rows = 16,
    .cols = 67,
    .attr = kBase,
    .help = "Colorhlp",
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 67,
         .height = 16,
         .attr = kBase,
         .text = "double"},
        {.kind = ItemKind::Text, .row = 2, .col = 25, .attr = kHeading, .text = "Change Color Scheme"},
        {.kind = ItemKind::Text, .row = 4, .col = 12, .attr = kLabel, .text = "Current Selection:"},
        {.kind = ItemKind::Text, .row = 6, .col = 54, .attr = kAsk, .text = "Change this"},
        {.kind = ItemKind::Text, .row = 7, .col = 56, .attr = kAsk, .text = "color:"},
        {.kind = ItemKind::Text, .row = 7, .col = 14, .attr = kLabel, .text = "Default Colors:"},
        {.kind = ItemKind::Choice,
         .row = 8,
         .col = 52,
         .width = 14,
         .attr = kBase,
         .flags = kShowLabel,
         .choices = samples(8, true),
         .id = kChange},
        {.kind = ItemKind::Text, .row = 10, .col = 54, .attr = kAsk, .text = "Choose new"},
        {.kind = ItemKind::Text, .row = 11, .col = 56, .attr = kAsk, .text = "color:"},
        {.kind = ItemKind::Text, .row = 11, .col = 14, .attr = kLabel, .text = "Color Choices:"},
        {.kind = ItemKind::Choice,
         .row = 12,
         .col = 52,
         .width = 14,
         .attr = kBase,
         .flags = kShowLabel,
         .choices = samples(12, false),
         .id = kNew},
        {.kind = ItemKind::Pause,
         .row = 15,
         .col = 4,
         .attr = kPrompt,
         .text = "Hit Enter to continue, Esc to redo, Ctrl-Esc to Abort changes",
         .id = kConfirm},
    }};

// Row 5: each colour as the map in force shows it, drawn once.
void draw_current(ScreenRun& s, Platform& pf, const ColorMap& in_force, const ColorMap& true_colours) {
  pf.screen.set_map(in_force);
  for (int c = 0; c < 16; ++c)
    s.write(5, kSampleCol + 2 * c, "\xFE", attr_of(c, 0));
  pf.screen.set_map(true_colours);
}

// The map of record 1 of COLOR.DAT; false when it cannot be read.
bool read_colours(App& app, ColorMap& out) {
  KeyedFile color(app.pf.files, decl::COLOR);
  color.open();
  if (app.pf.err.failed()) return false;
  ColorRecord r;
  color.get(1, &r);
  if (app.pf.err.failed()) return false;
  std::memcpy(out.data(), r.COLOR_PALT, out.size());
  return true;
}

// The map into record 1 of COLOR.DAT, held and read again first; a missing
// file or record is made again. The failure, if any (code 0: none).
ErrorState write_colours(App& app) {
  ErrorState& e = app.pf.err;
  ColorRecord& rec = app.db.COLOR_REC;
  KeyedFile color(app.pf.files, decl::COLOR);
  color.open();
  if (e.code == err::FileNotFound) {
    color.create();
    if (!e.failed()) color.open();
  }
  if (e.failed()) return e;
  color.hold_get(1, &rec);
  if (e.code == err::RecordNotFound) {
    std::memcpy(rec.COLOR_PALT, app.COLOR_MAP.data(), sizeof rec.COLOR_PALT);
    color.add(&rec, 1);
    if (e.code != err::DuplicateKey) return e;
    color.hold_get(1, &rec); // another station added it at the same moment
  }
  if (e.failed()) return e;
  std::memcpy(rec.COLOR_PALT, app.COLOR_MAP.data(), sizeof rec.COLOR_PALT);
  color.put(&rec);
  const ErrorState result = e;
  color.release();
  return result;
}

} // namespace

void EDIT_COLORS(App& app) {
  Platform& pf = app.pf;
  struct Changed {
    App& app;
    ~Changed() { app.COLORS_CHANGED = true; } // on every way out, so the menus repaint
  } changed{app};
  const ColorMap on_entry = app.COLOR_MAP;
  // Every change made here is dropped: the map of the file is in force again.
  auto abandon = [&] {
    if (!read_colours(app, app.COLOR_MAP)) app.COLOR_MAP = on_entry;
  };

  pf.screen.set_map(app.DEFAULT_COLORS);
  ScreenRun s(pf, kDialog);
  draw_current(s, pf, app.COLOR_MAP, app.DEFAULT_COLORS);
  s.hide_cursor();
  s.alert(key::Esc);
  s.alert(key::CtrlEsc);
  s.alert(key::Up); // Up in the first field would leave as Esc does
  int colour = 0;   // the colour to change
  auto go = [&s](int id) { s.select(s.number_of(id)); };
  go(kChange);
  for (;;) {
    const int field = s.accept();
    const int id = s.item(field).id;
    const int k = s.key();
    if (k == key::CtrlEsc || (id == kChange && k == key::Esc)) return abandon();
    if (k == key::Esc || (k == key::Up && id == kNew)) {
      // Back to the first field, keeping the changes made so far.
      go(kChange);
      continue;
    }
    if (k != key::Enter) {
      s.select(field); // only Enter takes a choice
      continue;
    }
    const int choice = id == kConfirm ? 0 : s.choice_index(field);
    switch (id) {
    case kChange:
      if (choice == kDefaultChoice) {
        app.COLOR_MAP = app.DEFAULT_COLORS;
        go(kConfirm);
      } else {
        colour = choice - 1;
        go(kNew);
      }
      break;
    case kNew:
      app.COLOR_MAP[size_t(colour)] = uint8_t(choice - 1); // the blinking entries stay
      go(kConfirm);
      break;
    case kConfirm:
      const ErrorState failure = write_colours(app);
      pf.screen.set_map(app.COLOR_MAP);
      if (failure.failed()) stop_box(pf, "Error saving color file: " + failure.text, failure.detail);
      return;
    }
  }
}

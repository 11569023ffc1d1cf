// The colour scheme: the dialog in true colours with the map in force on its
// top row, a colour changed and saved, "Default", leaving without saving,
// and COLOR.DAT bytes out of range; through the menus, the repaint in the new
// colours.
#include "fixtures/screens.h"
#include "fixtures/shell_fixture.h"
#include "logs/logs.h"
#include "platform/screen/keys.h"
#include "platform/ui/stop_box.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// The dialog's window stands at screen row 5, column 8; sample c of a row
// is at screen column 11 + 2c.
constexpr int kCurrentRow = 9, kDefaultRow = 12, kChoicesRow = 16;
int sample_col(int c) { return 11 + 2 * c; }

ColorMap identity() { return default_colors(); }

struct ColourTest : ::testing::Test {
  Harness h;
  App& app = *h.app;
  ScriptConsole& keys = h.keys;

  // COLOR.DAT holding `m` as record 1, and `m` in force as start-up leaves it.
  void store(const ColorMap& m) {
    KeyedFile color(h.pf.files, decl::COLOR);
    color.create();
    color.open();
    ColorRecord r;
    std::memcpy(r.COLOR_PALT, m.data(), 32);
    color.add(&r, 1);
    ASSERT_FALSE(h.pf.err.failed()) << h.pf.err.text;
    app.COLOR_MAP = m;
    h.pf.screen.set_map(m);
  }
  ColorMap stored() {
    KeyedFile color(h.pf.files, decl::COLOR);
    color.open();
    ColorRecord r{};
    color.get(1, &r);
    EXPECT_FALSE(h.pf.err.failed()) << h.pf.err.text;
    ColorMap m;
    std::memcpy(m.data(), r.COLOR_PALT, 32);
    return m;
  }
  // Keys that choose choice n (1..17) of a row, from wherever it stands.
  void choose(int n) {
    keys.key(key::Home);
    for (int i = 1; i < n; ++i)
      keys.key(key::Right);
    keys.key(key::Enter);
  }
  bool run() { return h.run(EDIT_COLORS); }
};

// A scheme to start from: blue shows red, blinking white shows yellow.
ColorMap scheme() {
  ColorMap m = identity();
  m[1] = 4;
  m[16 + 15] = 16 + 14;
  return m;
}

TEST_F(ColourTest, TheDialogShowsTrueColoursAndTheMapInForceOnTop) {
  store(scheme());
  Screen shown, moved;
  keys.probe([&](const Screen& s) { shown = s; });
  keys.keys({key::Right, key::Right});
  keys.probe([&](const Screen& s) { moved = s; });
  keys.key(key::Esc);
  ASSERT_TRUE(run());

  EXPECT_EQ("Change Color Scheme", shown.text(6, 32, 19));
  EXPECT_EQ(attr_of(11, 0), shown.attr_at(6, 32));
  EXPECT_EQ("Current Selection:", shown.text(8, 19, 18));
  EXPECT_EQ(attr_of(13, 0), shown.attr_at(8, 19));
  EXPECT_EQ("Change this", shown.text(10, 61, 11));
  EXPECT_EQ("color:", shown.text(11, 63, 6));
  EXPECT_EQ(attr_of(14, 0), shown.attr_at(11, 63));
  EXPECT_EQ("Default Colors:", shown.text(11, 21, 15));
  EXPECT_EQ("Color Choices:", shown.text(15, 21, 14));
  EXPECT_EQ("Hit Enter to continue, Esc to redo, Ctrl-Esc to Abort changes", shown.text(19, 11, 61));
  EXPECT_EQ(attr_of(10, 0), shown.attr_at(19, 11));
  EXPECT_EQ("Default", shown.text(kDefaultRow, 43, 7));
  EXPECT_EQ("    Black     ", shown.text(kDefaultRow, 59, 14));
  EXPECT_EQ("    Black     ", shown.text(kChoicesRow, 59, 14));
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE(c);
    for (int row : {kCurrentRow, kDefaultRow, kChoicesRow})
      EXPECT_EQ(0xFE, shown.cell(row, sample_col(c)).ch);
    // The top row as the scheme shows it; the rows below in true colours.
    EXPECT_EQ(c == 1 ? attr_of(4, 0) : attr_of(c, 0), shown.attr_at(kCurrentRow, sample_col(c)));
    if (c > 0) { // sample 0 is the highlighted one
      EXPECT_EQ(attr_of(c, 0), shown.attr_at(kDefaultRow, sample_col(c)));
    }
    EXPECT_EQ(attr_of(c, 0), shown.attr_at(kChoicesRow, sample_col(c)));
  }
  // The highlighted sample keeps its colour on light grey; its name shows.
  EXPECT_EQ(attr_of(0, 7), shown.attr_at(kDefaultRow, sample_col(0)));
  EXPECT_EQ(attr_of(2, 7), moved.attr_at(kDefaultRow, sample_col(2)));
  EXPECT_EQ(attr_of(0, 0), moved.attr_at(kDefaultRow, sample_col(0)));
  EXPECT_EQ("    Green     ", moved.text(kDefaultRow, 59, 14));
}

TEST_F(ColourTest, ChangingBlueToBrightGreenIsSavedAndInstalled) {
  store(scheme());
  choose(2);  // blue
  choose(11); // bright green
  keys.key(key::Enter);
  ASSERT_TRUE(run());
  ColorMap want = scheme();
  want[1] = 10;
  EXPECT_EQ(want, stored()); // the blinking entries as they were
  EXPECT_EQ(want, app.COLOR_MAP);
  EXPECT_EQ(want, h.pf.screen.map());
  EXPECT_TRUE(app.COLORS_CHANGED);
}

TEST_F(ColourTest, DefaultThenEnterWritesTheIdentityMap) {
  store(scheme());
  choose(17);
  keys.key(key::Enter);
  ASSERT_TRUE(run());
  EXPECT_EQ(identity(), stored());
  EXPECT_EQ(identity(), app.COLOR_MAP);
  EXPECT_TRUE(app.COLORS_CHANGED);
}

// Every way out without Enter at the prompt leaves the file as it was and
// the file's map as the map in force; the identity map stays installed until
// the caller installs the map.
TEST_F(ColourTest, LeavingWithoutEnterRestoresTheSavedMap) {
  struct Case {
    const char* what;
    std::vector<int> keys;
  } cases[] = {
      {"Esc at the prompt, then Esc",
       {key::Home, key::Right, key::Enter, key::Home, key::Enter, key::Esc, key::Esc}},
      {"Ctrl-Esc in the new colour", {key::Home, key::Right, key::Enter, key::Right, key::CtrlEsc}},
      {"Ctrl-Esc at the prompt", {key::End, key::Enter, key::CtrlEsc}},
      {"Esc at once", {key::Esc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(scheme());
    app.COLORS_CHANGED = false;
    for (int k : c.keys)
      keys.key(k);
    ASSERT_TRUE(run());
    EXPECT_TRUE(keys.done());
    EXPECT_EQ(scheme(), stored());
    EXPECT_EQ(scheme(), app.COLOR_MAP);
    EXPECT_EQ(identity(), h.pf.screen.map());
    EXPECT_TRUE(app.COLORS_CHANGED);
  }
}

// Esc in the second field and at the prompt goes back to the first, keeping
// what was changed; Up in the first field and other keys at the prompt wait.
TEST_F(ColourTest, GoingBackKeepsTheChangesMadeSoFar) {
  store(identity());
  keys.keys({key::Up, key::Down, key::Tab});
  choose(2);             // blue ...
  keys.key(key::Esc);    // ... not after all
  choose(3);             // green
  choose(5);             // shows red
  keys.keys({key::Esc}); // back to the first field
  choose(4);             // cyan
  keys.key(key::Up);     // back to the first field
  choose(4);             // cyan
  choose(6);             // shows magenta
  keys.keys({'x', key::Up, key::CtrlEnter, key::Enter});
  ASSERT_TRUE(run());
  EXPECT_TRUE(keys.done());
  ColorMap want = identity();
  want[2] = 4;
  want[3] = 5;
  EXPECT_EQ(want, stored());
}

// A COLOR.DAT gone since the start, or without its record, is made again.
TEST_F(ColourTest, AMissingFileOrRecordIsMadeAgain) {
  for (bool file_too : {false, true}) {
    SCOPED_TRACE(file_too ? "no file" : "no record");
    store(scheme());
    {
      KeyedFile color(h.pf.files, decl::COLOR);
      color.create(); // empty
    }
    if (file_too) std::filesystem::remove(h.dir.file("COLOR.DAT"));
    choose(3);
    choose(13);
    keys.key(key::Enter);
    ASSERT_TRUE(run());
    ColorMap want = scheme();
    want[2] = 12;
    EXPECT_EQ(want, stored());
    KeyedFile color(h.pf.files, decl::COLOR);
    color.open();
    EXPECT_EQ(1, color.records());
  }
}

// A save that fails is said, not passed over: the file keeps its map.
TEST_F(ColourTest, ASaveThatFailsIsSaid) {
  store(scheme());
  std::string message;
  choose(17);
  keys.key(key::Enter);
  keys.probe([&](const Screen& s) { message = stop_message(s); });
  keys.key(key::Enter);
  h.pf.files.set_write_fault({WriteFault::DiskFull, 0});
  ASSERT_TRUE(run());
  h.pf.files.set_write_fault({});
  EXPECT_EQ("Error saving color file: DISK FULL", message);
  EXPECT_EQ(scheme(), stored());
  EXPECT_TRUE(app.COLORS_CHANGED);
}

TEST_F(ColourTest, F1ShowsTheDialogsHelp) {
  store(identity());
  std::string title;
  keys.key(key::F(1));
  keys.probe([&](const Screen& s) { title = s.text(6, 13, 12); });
  keys.keys({key::Esc, key::Esc});
  ASSERT_TRUE(run());
  EXPECT_EQ("COLOR SCHEME", title);
}

// COLOR.DAT bytes above 31 are read through their low bits only: the low 4
// bits of an entry give the foreground, bit 4 the blink, and an entry used as
// a background its low 3 bits.
TEST_F(ColourTest, BytesOutOfRangeAreMaskedByTheirBits) {
  ColorMap wild;
  for (int i = 0; i < 32; ++i)
    wild[size_t(i)] = uint8_t(0xF0 | (31 - i)); // 0xFF, 0xFE, ... 0xF0, 0xFF, ...
  store(wild);
  Screen shown;
  keys.probe([&](const Screen& s) { shown = s; });
  keys.key(key::Esc);
  ASSERT_TRUE(run());
  // Sample 1 (blue on black): entry 1 is 0xFE: 14 blinking; entry 0 is
  // 0xFF: background 7.
  EXPECT_EQ(0x80 | attr_of(14, 7), shown.attr_at(kCurrentRow, sample_col(1)));
  EXPECT_EQ(0x80 | attr_of(0, 7), shown.attr_at(kCurrentRow, sample_col(15)));
  EXPECT_EQ(wild, app.COLOR_MAP);
}

// Through the real menus: after "Edit Color Scheme" changes blue to bright
// green, the main screen and the reopened pull-down show every blue
// foreground as bright green and every blue background as green.
TEST(ColourMenu, BlueToBrightGreenRecoloursTheMenus) {
  Harness h;
  deliver_options(h);
  Screen before, after;
  h.keys.keys({'O', key::Enter, key::End});
  h.keys.probe([&](const Screen& s) { before = s; });
  h.keys.key(key::Enter);
  h.keys.key(key::Right); // blue
  h.keys.key(key::Enter);
  for (int i = 0; i < 10; ++i) // bright green
    h.keys.key(key::Right);
  h.keys.keys({key::Enter, key::Enter});
  h.keys.probe([&](const Screen& s) { after = s; });
  h.keys.keys({key::CtrlEsc, key::CtrlEsc});
  ASSERT_TRUE(h.run(TAGOMATC));

  struct Cell {
    const char* what;
    int row, col;
    uint8_t was, now;
  } cells[] = {
      {"banner", 1, 3, attr_of(14, 1), attr_of(14, 2)},
      {"title", 1, 34, attr_of(11, 1), attr_of(11, 2)},
      {"frame", 3, 1, attr_of(15, 1), attr_of(15, 2)},
      {"bar item", 5, 4, attr_of(10, 1), attr_of(10, 2)},
      {"highlighted bar item", 5, 38, attr_of(1, 2), attr_of(10, 2)},
      {"pull-down item", 7, 38, attr_of(11, 1), attr_of(11, 2)},
      {"highlighted pull-down item", 9, 38, attr_of(1, 3), attr_of(10, 3)},
      {"background", 12, 5, attr_of(8, 3), attr_of(8, 3)},
      {"key name", 23, 8, attr_of(5, 7), attr_of(5, 7)},
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(c.was, before.attr_at(c.row, c.col)) << c.what;
    EXPECT_EQ(c.now, after.attr_at(c.row, c.col)) << c.what;
  }
  EXPECT_EQ("Edit Color Scheme", after.text(9, 38, 17)); // the pull-down open again, on the same item
  EXPECT_FALSE(h.app->COLORS_CHANGED);

  KeyedFile color(h.pf.files, decl::COLOR);
  color.open();
  ColorRecord r{};
  color.get(1, &r);
  ColorMap want = default_colors();
  want[1] = 10;
  EXPECT_EQ(0, std::memcmp(want.data(), r.COLOR_PALT, 32));
}

} // namespace

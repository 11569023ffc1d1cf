/*
 * Plays scripted keystrokes through the main menu and checks afterwards what the screen showed on
 * the way. A test first queues keys and probes in one sequence; nothing happens until run() works
 * through it, and each snap() copies the screen at its place in that sequence into shots. The
 * checks therefore come after run(), and the size of shots is asserted before it is indexed. Every
 * script must also bring the menu to an end, with Ctrl-Esc on the bar or by choosing Quit, and a
 * pull-down left open takes one key more to close first.
 */
#include "fixtures/shell_fixture.h"
#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "platform/ui/help.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

namespace {
// Drives the main menu from a delivered directory and records what the
// screen shows at each probe.
struct MenuTest : ::testing::Test {
  Harness h;
  std::vector<Screen> shots;
  void SetUp() override { deliver_options(h); }
  void snap() {
    // The lambda runs later, inside run(), so it must copy the screen: by the time of the checks
    // the screen has moved on.
    h.keys.probe([this](const Screen& s) { shots.push_back(s); });
  }
  void go(std::initializer_list<int> ks) {
    for (int k : ks)
      h.keys.key(k);
  }
  bool run() { return h.run(TAGOMATC); }
  // The highlighted bar item (by its column), 0 for none.
  static int bar(const Screen& s) {
    // The first text column of each bar item. The highlight is known by its colours alone, so this
    // finds nothing once the colour map is changed.
    const int cols[] = {4, 21, 38, 71};
    for (int i = 0; i < 4; ++i)
      if (s.attr_at(5, cols[i]) == attr_of(1, 2)) return i + 1;
    return 0;
  }
  // The open pull-down (by the corner at row 6), 0 for none.
  static int pulldown(const Screen& s) {
    // Left and right edges of the four boxes. The corners are the downward-turning ones swapped
    // round (0xBB on the left, 0xC9 on the right), because the box hangs from the line above it.
    // Both must match, so a box of the wrong width counts as not open.
    const int left[] = {3, 20, 37, 70}, right[] = {33, 56, 58, 79};
    for (int i = 0; i < 4; ++i)
      if (s.cell(6, left[i]).ch == 0xBB && s.cell(6, right[i]).ch == 0xC9) return i + 1;
    return 0;
  }
};

TEST_F(MenuTest, BarWrapsBothWays) {
  // Left from item 1 wraps to 4, and Right wraps back to 1. End then jumps to 4 again, so the last
  // Right tests the same wrap from a jump.
  go({key::Left});
  snap();
  go({key::Right});
  snap();
  go({key::End, key::Right});
  snap();
  go({key::CtrlEsc});
  ASSERT_TRUE(run());
  ASSERT_EQ(3u, shots.size());
  EXPECT_EQ(4, bar(shots[0]));
  EXPECT_EQ(pic::fixed("Exit this program", 65), shots[0].text(4, 4, 65));
  EXPECT_EQ(1, bar(shots[1]));
  EXPECT_EQ(1, bar(shots[2]));
}

TEST_F(MenuTest, LetterMovesWithoutOpeningAndEnterOpens) {
  go({'p'});
  snap();
  go({key::Enter});
  snap();
  go({key::Esc});
  snap();
  go({'O', key::Down});
  snap();
  // The first Ctrl-Esc only closes the Options pull-down; the second, on the bar, ends the run.
  go({key::CtrlEsc, key::CtrlEsc});
  ASSERT_TRUE(run());
  ASSERT_EQ(4u, shots.size());
  EXPECT_EQ(2, bar(shots[0]));
  EXPECT_EQ(0, pulldown(shots[0]));
  EXPECT_EQ(2, pulldown(shots[1]));
  EXPECT_EQ("Print Fed Express labels from list ", shots[1].text(7, 21, 35));
  EXPECT_EQ(attr_of(1, 3), shots[1].attr_at(7, 21));
  EXPECT_EQ(0, pulldown(shots[2])); // Esc closes it, the bar stays on the item
  EXPECT_EQ(2, bar(shots[2]));
  EXPECT_EQ(3, pulldown(shots[3]));
  EXPECT_EQ(pic::fixed("Edit program options, choose printer, edit colors", 65), shots[3].text(4, 4, 65));
}

TEST_F(MenuTest, EveryPullDownHangsFromTheBannerAndClosesWithADoubleLine) {
  // Rows and cols count the border. The first box starts at row 6 and is 7 rows high, so its
  // bottom line is at 6 + 7 - 1 = 12, below items on rows 7 to 11.
  struct Shape {
    int col, rows, cols;
  } const shapes[] = {{3, 7, 31}, {20, 6, 37}, {37, 5, 22}, {70, 3, 10}};
  go({key::Enter});
  for (int i = 0; i < 4; ++i) {
    snap();
    go({key::Right}); // the next pull-down, through the keystroke feeder
  }
  // The fourth Right has wrapped to the first pull-down, which is still open: Esc closes it and
  // Ctrl-Esc leaves the bar.
  go({key::Esc, key::CtrlEsc});
  ASSERT_TRUE(run());
  ASSERT_EQ(4u, shots.size());
  for (int i = 0; i < 4; ++i) {
    const Shape& p = shapes[i];
    EXPECT_EQ(i + 1, pulldown(shots[size_t(i)]));
    const std::string bottom = "\xC8" + std::string(size_t(p.cols - 2), '\xCD') + "\xBC";
    EXPECT_EQ(bottom, shots[size_t(i)].text(6 + p.rows - 1, p.col, p.cols)) << "pull-down " << i + 1;
    EXPECT_EQ(attr_of(15, 1), shots[size_t(i)].attr_at(6 + p.rows - 1, p.col));
  }
}

TEST_F(MenuTest, LeftAndRightMoveBetweenPullDowns) {
  go({key::Right, key::Enter}); // Print Labels open
  go({key::Left});
  snap(); // Edit Lists open
  // Esc and End go back to the bar and on to Quit; Enter opens it, and Right must wrap with the
  // pull-down open.
  go({key::Esc, key::End, key::Enter, key::Right});
  snap(); // from Quit to Edit Lists
  go({key::CtrlEsc, key::CtrlEsc});
  ASSERT_TRUE(run());
  ASSERT_EQ(2u, shots.size());
  EXPECT_EQ(1, pulldown(shots[0]));
  EXPECT_EQ(1, bar(shots[0]));
  EXPECT_EQ("Edit Fed Express Sender Info ", shots[0].text(7, 4, 29));
  EXPECT_EQ(1, pulldown(shots[1]));
  EXPECT_EQ(1, bar(shots[1]));
}

TEST_F(MenuTest, EscOnTheBarDoesNothingAndCtrlEscInAPullDownOnlyClosesIt) {
  go({key::Esc});
  snap();
  go({key::Enter, key::CtrlEsc});
  snap();
  go({key::CtrlEsc});
  ASSERT_TRUE(run());
  // Leaving by Ctrl-Esc is no quit: run() succeeds but ended stays false, unlike after the Quit
  // item.
  EXPECT_FALSE(h.ended);
  ASSERT_EQ(2u, shots.size());
  EXPECT_EQ(1, bar(shots[0]));
  EXPECT_EQ(0, pulldown(shots[0]));
  EXPECT_EQ(0, pulldown(shots[1]));
  EXPECT_EQ(0, h.keys.beeps);
}

TEST_F(MenuTest, TypingEStepsThroughTheEditItems) {
  go({key::Enter});
  for (int i = 0; i < 4; ++i) {
    go({'E'});
    snap();
  }
  go({key::CtrlEsc, key::CtrlEsc});
  ASSERT_TRUE(run());
  ASSERT_EQ(4u, shots.size());
  // Item n is on row 6 + n. The search starts after the current item, so from item 1 it finds 2,
  // then 3, then passes the items that do not begin with E and wraps to 1.
  const int rows[] = {8, 9, 7, 8}; // items 2, 3, 1, 2
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(attr_of(1, 3), shots[size_t(i)].attr_at(rows[i], 4)) << i;
}

TEST_F(MenuTest, UpOnTheFirstItemDoesNothingAndDownOnTheLastChooses) {
  go({key::Enter, key::Up});
  snap();
  go({key::End, key::Down, key::CtrlEsc}); // "Print Log Report (All)": its dialog cancelled at once
  snap();
  go({key::CtrlEsc, key::CtrlEsc});
  ASSERT_TRUE(run());
  ASSERT_EQ(2u, shots.size());
  EXPECT_EQ(attr_of(1, 3), shots[0].attr_at(7, 4));
  EXPECT_EQ(1, pulldown(shots[1]));
  EXPECT_EQ(attr_of(1, 3), shots[1].attr_at(11, 4));
}

TEST_F(MenuTest, QuitEndsTheProgram) {
  // No Ctrl-Esc follows: the second Enter has to end the run by itself, and done() shows that no
  // key was left over.
  go({key::End, key::Enter, key::Enter});
  ASSERT_TRUE(run());
  EXPECT_TRUE(h.ended);
  EXPECT_TRUE(h.keys.done());
}

TEST_F(MenuTest, ACharacterThatStartsNoItemBeeps) {
  go({'z', key::F(12), key::CtrlEsc});
  ASSERT_TRUE(run());
  EXPECT_EQ(2, h.keys.beeps);
}

TEST_F(MenuTest, TheClockRunsWhileAMenuWaits) {
  snap();
  // Time moves only when a probe advances it. Esc on the bar and Up on the first item change
  // nothing, so the later shots differ by the clock alone.
  h.keys.probe([this](const Screen&) { h.clock.advance_seconds(1); });
  go({key::Esc});
  snap();
  go({key::Enter});
  h.keys.probe([this](const Screen&) { h.clock.advance_seconds(3600); });
  go({key::Up});
  snap();
  go({key::CtrlEsc, key::CtrlEsc});
  ASSERT_TRUE(run());
  ASSERT_EQ(3u, shots.size());
  EXPECT_EQ("10:45:07PM", shots[0].text(1, 69, 10));
  EXPECT_EQ("10:45:08PM", shots[1].text(1, 69, 10));
  EXPECT_EQ("11:45:08PM", shots[2].text(1, 69, 10));
}

TEST_F(MenuTest, F1ShowsTheMainHelp) {
  go({key::F(1)});
  snap();
  go({key::Esc, key::CtrlEsc});
  ASSERT_TRUE(run());
  ASSERT_EQ(1u, shots.size());
  // The rows are joined so that the heading is found wherever the help window puts it.
  std::string all;
  for (int r = 1; r <= 25; ++r)
    all += shots[0].text(r, 1, 80);
  EXPECT_NE(std::string::npos, all.find("THE MAIN MENU")) << shots[0].dump();
}

TEST_F(MenuTest, TheDescriptionLineLeavesTheHelpWindowAlone) {
  // The description line keeps off the help window; the clock goes on meanwhile.
  go({key::F(1)});
  h.keys.probe([this](const Screen&) { h.clock.advance_seconds(2); });
  go({key::Down});
  snap();
  go({key::Esc});
  snap();
  go({key::CtrlEsc});
  ASSERT_TRUE(run());
  ASSERT_EQ(2u, shots.size());
  // 1 + 26 + 6 + 26 + 1 = 60 characters, the whole top edge; a description line written over it
  // would break the match.
  std::string top =
      std::string(1, '\xC9') + std::string(26, '\xCD') + " Help " + std::string(26, '\xCD') + '\xBB';
  EXPECT_EQ(top, shots[0].text(help::kRow, help::kCol, 60)) << shots[0].dump();
  EXPECT_EQ(pic::fixed("Edit sender and recipient information, print log", 65), shots[0].text(4, 4, 65));
  EXPECT_EQ("10:45:09PM", shots[0].text(1, 69, 10));
  EXPECT_EQ(pic::fixed("Edit sender and recipient information, print log", 65), shots[1].text(4, 4, 65));
  EXPECT_EQ(0, pulldown(shots[1]));
}
} // namespace

namespace {
TEST_F(MenuTest, ChangedColoursRepaintTheMainScreenAndReopenThePullDown) {
  go({'O', key::Enter});
  // Queued between the two Enters, so the colours change while the pull-down is already open.
  h.keys.probe([this](const Screen&) {
    // What the colour editor leaves behind: blue now shows light green.
    h.app->COLOR_MAP[1] = 10;
    h.app->COLORS_CHANGED = true;
  });
  go({key::Enter}); // an item returns; the pull-down finds the change
  snap();
  go({key::CtrlEsc, key::CtrlEsc});
  ASSERT_TRUE(run());
  ASSERT_EQ(1u, shots.size());
  EXPECT_EQ(3, pulldown(shots[0]));
  // Blue is now 10, but as a background it shows as 2: a background has no bright bit, and 10 - 8
  // = 2.
  EXPECT_EQ(attr_of(14, 2), shots[0].attr_at(1, 3));  // the banner: yellow on green now
  EXPECT_EQ(attr_of(11, 2), shots[0].attr_at(8, 40)); // the pull-down body too
  EXPECT_EQ(attr_of(10, 2), shots[0].attr_at(5, 4));  // bar items: light green on green
  EXPECT_FALSE(h.app->COLORS_CHANGED);
}
} // namespace

#include "platform/ui/stop_box.h"

#include "fixtures/harness.h"
#include "fixtures/screens.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A station whose screen is dots, to see what the box covers.
struct StopRig : Harness {
  StopRig() { pf.screen.fill(1, 1, 25, 80, '.', 0x07); }

  enum class Outcome { Returned, Ended, StillWaiting };
  Outcome run(std::string_view message) {
    try {
      stop_box(pf, message);
      return Outcome::Returned;
    } catch (const ProgramEnd&) {
      return Outcome::Ended;
    } catch (const ScriptEnd&) {
      return Outcome::StillWaiting;
    }
  }
};

// Box rows on the screen.
constexpr int kTop = stop::kRow, kBottom = stop::kRow + stop::kRows - 1;
constexpr int kLeft = stop::kCol;
} // namespace

TEST(StopBox, LayoutCentredTexts) {
  StopRig rig;
  rig.keys.probe([](const Screen& s) {
    // Inside the frame 48 columns from column 17, an odd blank to the left;
    // what lies around it shows through (no shadow).
    EXPECT_TRUE(screen_matches(s, "platform/ui/expected/stop_box.screen", kTop - 1, kLeft - 1,
                               stop::kRows + 2, stop::kCols + 2));
    EXPECT_EQ(s.attr_at(kTop, kLeft), 0x4F);
    EXPECT_EQ(s.attr_at(kTop + 3, 30), 0x4F);
    EXPECT_EQ(s.attr_at(kTop + 2, 20), 0x4F); // body white on red
  });
  rig.keys.key(key::Enter);
  EXPECT_EQ(rig.run("  Fed_ctl: FILE NOT FOUND   "), StopRig::Outcome::Returned);
}

TEST(StopBox, LongMessageIsCutTo46) {
  StopRig rig;
  std::string msg = "   " + std::string(40, 'a') + std::string(20, 'b') + "  ";
  rig.keys.probe([](const Screen& s) {
    // 46 characters with one blank either side inside the 48 columns.
    EXPECT_EQ(s.text(kTop + 3, 17, 48), " " + std::string(40, 'a') + std::string(6, 'b') + " ");
  });
  rig.keys.key(key::Enter);
  EXPECT_EQ(rig.run(msg), StopRig::Outcome::Returned);
}

// What lies behind a failure goes below the message, broken between words;
// the box grows by those rows and the prompt moves down with it.
TEST(StopBox, DetailBelowTheMessage) {
  const struct {
    std::string detail;
    std::vector<std::string> rows; // below the message
  } cases[] = {
      {"", {}},
      {"tagomatic on db1: server closed the connection unexpectedly",
       {"tagomatic on db1: server closed the connection", "unexpectedly"}},
      {std::string(50, 'x'), {std::string(46, 'x'), "xxxx"}},
      {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen "
       "seventeen eighteen nineteen twenty",
       {"one two three four five six seven eight nine", "ten eleven twelve thirteen fourteen fifteen",
        "sixteen seventeen eighteen nineteen twenty"}},
  };
  for (const auto& c : cases) {
    StopRig rig;
    const int n = int(c.rows.size());
    rig.keys.probe([&](const Screen& s) {
      EXPECT_EQ(pic::trim(s.text(kTop + 3, 17, 48)), "Fed_to: NO DATABASE CONNECTION");
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(pic::trim(s.text(kTop + 4 + i, 17, 48)), c.rows[size_t(i)]) << c.detail;
      EXPECT_EQ(s.text(kBottom - 1 + n, 19, 44), "Press Esc to quit program, Enter to continue") << c.detail;
      EXPECT_EQ(s.cell(kBottom + n, kLeft).ch, uint8_t(cp437::DBL));
      EXPECT_EQ(s.cell(kBottom + n + 1, kLeft).ch, '.');
    });
    rig.keys.key(key::Enter);
    try {
      stop_box(rig.pf, "Fed_to: NO DATABASE CONNECTION", c.detail);
    } catch (...) {
      ADD_FAILURE() << "did not return";
    }
  }
}

TEST(StopBox, KeysEndTheProgramOrReturn) {
  struct Case {
    int key;
    StopRig::Outcome want;
  } cases[] = {
      {key::Esc, StopRig::Outcome::Ended},          {key::CtrlEsc, StopRig::Outcome::Ended},
      {key::ctrl('Q'), StopRig::Outcome::Ended},    {key::Enter, StopRig::Outcome::Returned},
      {key::CtrlEnter, StopRig::Outcome::Returned},
  };
  for (const auto& c : cases) {
    StopRig rig;
    rig.pf.screen.write(12, 20, "under", 0x1E);
    Screen before = rig.pf.screen;
    rig.keys.keys({'q', 'x', key::F(1), key::Down, key::ShiftEsc, key::ctrl('C'), ' '}); // ignored
    rig.keys.probe([](const Screen& s) { EXPECT_EQ(s.text(kTop + 1, 35, 12), "Program Stop"); });
    rig.keys.key(c.key);
    EXPECT_EQ(rig.run("Fed_to: ACCESS DENIED"), c.want) << key::name(c.key);
    EXPECT_TRUE(rig.keys.done());
    // Either way the screen beneath is back.
    EXPECT_EQ(rig.pf.screen.dump(), before.dump()) << key::name(c.key);
    EXPECT_EQ(rig.pf.screen.cell(12, 20), (Cell{'u', 0x1E}));
  }
}

TEST(StopBox, OtherKeysKeepWaiting) {
  StopRig rig;
  rig.keys.keys({'a', key::Tab, key::F(10)});
  EXPECT_EQ(rig.run("x"), StopRig::Outcome::StillWaiting);
}

TEST(StopBox, ReadableUnderTheColourOverrideWhichComesBack) {
  StopRig rig;
  rig.pf.screen.set_override(uint8_t(0x07));
  rig.keys.probe([](const Screen& s) {
    EXPECT_EQ(s.attr_at(kTop, kLeft), 0x4F); // drawn in its own colours
    EXPECT_EQ(s.attr_at(kTop + 3, 30), 0x4F);
    EXPECT_EQ(s.shown(0x1E), 0x07); // the override is back while the box waits
  });
  rig.keys.key(key::Enter);
  EXPECT_EQ(rig.run("Fed_ctl: FILE NOT FOUND"), StopRig::Outcome::Returned);
  EXPECT_EQ(rig.pf.screen.override_attr(), std::optional<uint8_t>(0x07));

  rig.keys.key(key::Esc);
  EXPECT_EQ(rig.run("again"), StopRig::Outcome::Ended);
  EXPECT_EQ(rig.pf.screen.override_attr(), std::optional<uint8_t>(0x07));
}

TEST(StopBox, HidesTheCursorAndPutsItBack) {
  StopRig rig;
  rig.pf.screen.set_cursor(25, 1);
  rig.pf.screen.show_cursor(true);
  rig.keys.probe([](const Screen& s) { EXPECT_FALSE(s.cursor_on()); });
  rig.keys.key(key::Enter);
  EXPECT_EQ(rig.run("m"), StopRig::Outcome::Returned);
  EXPECT_TRUE(rig.pf.screen.cursor_on());
  EXPECT_EQ(rig.pf.screen.cursor_row(), 25);
  EXPECT_EQ(rig.pf.screen.cursor_col(), 1);
}

// A program ended from a stop box failed: status 1, and its message (with
// what lies behind it) for standard error.
TEST(StopBox, EndingSaysWhyWithStatusOne) {
  const struct {
    int key;
    const char* detail;
    const char* message;
  } cases[] = {
      {key::Esc, "", "Fed_ctl: FILE NOT FOUND"},
      {key::CtrlEsc, "", "Fed_ctl: FILE NOT FOUND"},
      {key::ctrl('Q'), "shipping on db1: connection refused",
       "Fed_ctl: FILE NOT FOUND (shipping on db1: connection refused)"},
  };
  for (const auto& c : cases) {
    StopRig rig;
    rig.keys.key(c.key);
    try {
      stop_box(rig.pf, "  Fed_ctl: FILE NOT FOUND ", c.detail);
      ADD_FAILURE() << key::name(c.key) << ": returned";
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.status, 1) << key::name(c.key);
      EXPECT_EQ(e.message, c.message) << key::name(c.key);
    }
  }
}

// ---- the notice

namespace {
constexpr int kNoticeTop = notice::kRow, kNoticeLeft = notice::kCol;

// Shows a notice; true when it returned, false when it still waits.
bool run_notice(StopRig& rig, std::string_view message, std::string_view detail = {}) {
  try {
    notice_box(rig.pf, message, detail);
    return true;
  } catch (const ScriptEnd&) {
    return false;
  }
}
} // namespace

TEST(Notice, LayoutInItsOwnColours) {
  StopRig rig;
  rig.pf.screen.set_override(uint8_t(0x07));
  rig.keys.probe([](const Screen& s) {
    EXPECT_TRUE(screen_matches(s, "platform/ui/expected/notice.screen", kNoticeTop - 1, kNoticeLeft - 1, 11,
                               notice::kCols + 2));
    EXPECT_EQ(s.attr_at(kNoticeTop, kNoticeLeft), 0x1F);
    EXPECT_EQ(s.attr_at(kNoticeTop + 1, 38), 0x1E); // the title
    EXPECT_EQ(s.attr_at(kNoticeTop + 3, 30), 0x1F);
    EXPECT_EQ(s.attr_at(kNoticeTop + 7, 40), 0x1B); // the prompt
  });
  rig.keys.key(key::Enter);
  EXPECT_TRUE(run_notice(rig, "Printer LPT1: FILE NOT FOUND - nothing was printed",
                         "Not printed, not logged: USA airbill for Robin Recipient, Acme Widgets\n"
                         "The batch stopped here: 3 airbills are still marked."));
  EXPECT_EQ(rig.pf.screen.override_attr(), std::optional<uint8_t>(0x07));
}

// Enter, Esc, Ctrl-Enter and Ctrl-Esc close it; nothing in it ends the
// program. Other keys (Ctrl-Q too) wait on.
TEST(Notice, EnterOrEscClosesItAndTheScreenBeneathComesBack) {
  for (int k : {key::Enter, key::Esc, key::CtrlEnter, key::CtrlEsc}) {
    StopRig rig;
    rig.pf.screen.write(12, 20, "under", 0x1E);
    Screen before = rig.pf.screen;
    rig.keys.keys({'q', 'x', key::F(1), key::Down, key::ShiftEsc, key::ctrl('Q'), ' '}); // ignored
    rig.keys.probe([](const Screen& s) { EXPECT_EQ(s.text(kNoticeTop + 1, 38, 6), "Notice"); });
    rig.keys.key(k);
    EXPECT_TRUE(run_notice(rig, "Printer LPT1: FILE NOT FOUND - printed on the standard printer"))
        << key::name(k);
    EXPECT_TRUE(rig.keys.done());
    EXPECT_EQ(rig.pf.screen.dump(), before.dump()) << key::name(k);
  }
  StopRig rig;
  rig.keys.keys({'a', key::Tab, key::ctrl('Q'), key::F(10)});
  EXPECT_FALSE(run_notice(rig, "x"));
}

// A long message breaks between words over two rows; each line of the
// detail over rows of its own; the box grows and the prompt moves down.
TEST(Notice, LongTextsBreakBetweenWords) {
  StopRig rig;
  const std::string message =
      "Printer NODIR/A-VERY-LONG-NAME.TXT: PATH NOT FOUND - printed on the standard printer";
  rig.keys.probe([](const Screen& s) {
    std::vector<std::string> rows;
    for (int r = kNoticeTop + 3; r <= kNoticeTop + 7; ++r)
      rows.push_back(pic::trim(s.text(r, kNoticeLeft + 1, notice::kCols - 2)));
    EXPECT_EQ(rows,
              (std::vector<std::string>{"Printer NODIR/A-VERY-LONG-NAME.TXT: PATH NOT FOUND - printed on the",
                                        "standard printer", "first line", "second line", ""}));
    EXPECT_EQ(pic::trim(s.text(kNoticeTop + 8, kNoticeLeft + 1, notice::kCols - 2)), notice::kPrompt);
    EXPECT_EQ(notice_rows(s),
              (std::vector<std::string>{"Printer NODIR/A-VERY-LONG-NAME.TXT: PATH NOT FOUND - printed on the",
                                        "standard printer", "first line", "second line"}));
  });
  rig.keys.key(key::Esc);
  EXPECT_TRUE(run_notice(rig, message, "first line\nsecond line"));
}

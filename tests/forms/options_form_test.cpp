// The program options form: its screen, the label date and SEND_DATE, bad
// input in the date, number and pattern fields.
#include "data/delivered.h"
#include "fixtures/form_rig.h"
#include "fixtures/screens.h"
#include "forms/forms.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"

#include <gtest/gtest.h>

using namespace form_test;

namespace {
// The options window stands at screen row 2, column 7.
constexpr At kCtl{2, 7};
constexpr int kDateRow = 6, kIncrementRow = 16, kAirbillRow = 15, kFieldCol = 46;

struct OptionsRig : Harness {
  int32_t day0 = 0;
  OptionsRig() {
    EXPECT_TRUE(open_new(pf, app->db.fed_ctl));
    CtlRecord r = delivered_options(today(clock));
    app->db.fed_ctl.add(&r);
    EXPECT_FALSE(pf.err.failed()) << pf.err.text;
    day0 = today(clock);
    app->SEND_DATE = day0;
  }
  CtlRecord stored() {
    CtlRecord r{};
    app->db.fed_ctl.get(1, &r);
    EXPECT_FALSE(pf.err.failed()) << pf.err.text;
    return r;
  }
  // From the first data field down to field n (2..13).
  void down_to(int n) {
    for (int i = 2; i < n; ++i)
      keys.key(key::Enter);
  }
};
} // namespace

TEST(OptionsForm, ScreenCells) {
  OptionsRig h;
  h.keys.probe([&](const Screen& s) {
    // Frame, prompts, fields and key line; no message line: row 3 is the
    // separator.
    EXPECT_TRUE(screen_matches(s, "forms/expected/options.screen", kCtl.r(1), kCtl.c(1), 21, 68));
    EXPECT_EQ(s.attr_at(kCtl.r(1), kCtl.c(1)), 0x0E);
    EXPECT_EQ(s.attr_at(kCtl.r(22), kCtl.c(30)), 0x08); // shadow
    EXPECT_EQ(s.attr_at(kCtl.r(2), kCtl.c(27)), 0x0A);
    EXPECT_EQ(s.attr_at(kCtl.r(20), kCtl.c(18)), 0x0D);
    EXPECT_EQ(s.attr_at(kCtl.r(7), kCtl.c(51)), 0x0E);
  });
  h.keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.run(EDIT_CTL));
  EXPECT_TRUE(h.keys.done());
}

// Saving makes the label date the date printed on airbills; FORM_REQUEST
// stays 2.
TEST(OptionsForm, SaveSetsSendDate) {
  OptionsRig h;
  h.down_to(4);
  h.keys.key(key::CtrlHome);
  h.keys.type("021527");
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(EDIT_CTL));
  EXPECT_TRUE(h.keys.done());
  EXPECT_EQ(h.app->FORM_REQUEST, 2);
  EXPECT_EQ(h.app->SEND_DATE, day_number(2027, 2, 15));
  EXPECT_EQ(get(h.stored().LABEL_DATE), " 2/15/27");
}

// Leaving keeps the options and the date on airbills.
TEST(OptionsForm, LeavingKeepsOptionsAndSendDate) {
  for (int leave : {key::CtrlEsc, key::Esc}) {
    SCOPED_TRACE(key::name(leave));
    OptionsRig h;
    const CtlRecord before = h.stored();
    h.down_to(4);
    h.keys.key(key::CtrlHome);
    h.keys.type("021527");
    h.keys.key(key::Enter);
    if (leave == key::Esc)
      for (int i = 0; i < 4; ++i)
        h.keys.key(key::Esc); // back up to the first stop
    else
      h.keys.key(key::CtrlEsc);
    EXPECT_TRUE(h.run(EDIT_CTL));
    EXPECT_TRUE(h.keys.done());
    EXPECT_EQ(h.app->SEND_DATE, h.day0);
    EXPECT_TRUE(same(h.stored(), before));
  }
}

// Bad input stays at its field with a beep; nothing of it is stored.
TEST(OptionsForm, BadInputRefusedAtTheField) {
  struct Case {
    const char* what;
    int field, row;
    const char* typed;
    int beeps;
    bool stays; // Enter refused: the rest of the text is not a value either
  };
  const Case cases[] = {
      {"a date that does not exist", 4, kDateRow, "134599", 1, true},
      {"the 30th of February", 4, kDateRow, "023027", 1, true},
      {"half a date", 4, kDateRow, "0215", 1, true},
      {"letters in the date", 4, kDateRow, "ab", 2, false},
      {"letters in the airbill number", 11, kAirbillRow, "12x", 1, false},
      {"an increment too big for its byte", 12, kIncrementRow, "300", 1, true},
      {"an increment of 0: every airbill the same number", 12, kIncrementRow, "0", 1, true},
      {"a blank increment, which is 0", 12, kIncrementRow, "", 1, true},
      {"letters in the increment", 12, kIncrementRow, "1a", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OptionsRig h;
    const CtlRecord before = h.stored();
    h.down_to(c.field);
    h.keys.key(key::CtrlHome);
    h.keys.type(c.typed);
    h.keys.key(key::Enter);
    h.keys.probe([&](const Screen& s) {
      if (c.stays)
        EXPECT_EQ(s.cursor_row(), kCtl.r(c.row)) << "left the field";
      else
        EXPECT_NE(s.cursor_row(), kCtl.r(c.row));
    });
    h.keys.key(key::CtrlEsc);
    EXPECT_TRUE(h.run(EDIT_CTL));
    EXPECT_TRUE(h.keys.done());
    EXPECT_EQ(h.keys.beeps, c.beeps);
    EXPECT_TRUE(same(h.stored(), before));
    EXPECT_EQ(h.app->SEND_DATE, h.day0);
  }
}

// An options file of an older program may hold an increment of 0: the form
// cannot be saved with it. Ctrl-Enter stops at the increment with a beep;
// a right increment is then saved.
TEST(OptionsForm, AStoredIncrementOfZeroCannotBeSaved) {
  OptionsRig h;
  CtlRecord old = h.stored();
  old.INCREMENT = 0;
  h.app->db.fed_ctl.get(1, &h.app->db.CTL);
  h.app->db.fed_ctl.put(&old);
  h.keys.key(key::CtrlEnter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.cursor_row(), kCtl.r(kIncrementRow));
    EXPECT_EQ(pic::trim(s.text(kCtl.r(kIncrementRow), kCtl.c(kFieldCol), 3)), "0");
    EXPECT_EQ(h.keys.beeps, 1);
  });
  h.keys.key(key::CtrlHome);
  h.keys.type("3");
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(EDIT_CTL));
  EXPECT_TRUE(h.keys.done());
  EXPECT_EQ(h.keys.beeps, 1);
  EXPECT_EQ(h.stored().INCREMENT, 3);
}

// A blank date field shows its slashes, so that a date can be typed into it.
// The printer device is every station's: a path is refused at the field
// with the reason beside it, and nothing is saved until the name is a plain
// one; the reason goes when the name is good.
TEST(OptionsForm, ADevicePathIsRefusedAtTheField) {
  constexpr int kDeviceRow = 14;
  for (const char* bad : {"../x", "/x", "+/x", "a\\b", ".."}) {
    OptionsRig h;
    const CtlRecord before = h.stored();
    h.down_to(10);
    h.keys.key(key::CtrlHome);
    h.keys.type(bad);
    h.keys.key(key::Enter);
    bool seen = false;
    h.keys.probe([&](const Screen& s) {
      seen = true;
      EXPECT_EQ(s.text(kCtl.r(kDeviceRow), kCtl.c(51), 17), pic::fixed("NO PATHS: / \\ ..", 17)) << bad;
      EXPECT_EQ(s.attr_at(kCtl.r(kDeviceRow), kCtl.c(51)), 0x0C);
      EXPECT_EQ(s.cursor_row(), kCtl.r(kDeviceRow)) << bad; // still on the device
    });
    h.keys.key(key::CtrlEnter); // the completion stops at the device too
    h.keys.probe([&](const Screen& s) { EXPECT_EQ(s.cursor_row(), kCtl.r(kDeviceRow)) << bad; });
    h.keys.key(key::CtrlEsc);
    EXPECT_TRUE(h.run(EDIT_CTL));
    EXPECT_TRUE(seen);
    EXPECT_EQ(h.keys.beeps, 2) << bad;
    EXPECT_TRUE(same(h.stored(), before)) << bad;
  }
  // A plain file name is taken, and the reason is gone.
  OptionsRig h;
  h.down_to(10);
  h.keys.key(key::CtrlHome);
  h.keys.type("../x");
  h.keys.key(key::Enter);
  h.keys.key(key::CtrlHome);
  h.keys.type("+OUT");
  h.keys.key(key::Enter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(kCtl.r(kDeviceRow), kCtl.c(51), 17), std::string(17, ' '));
    EXPECT_EQ(s.cursor_row(), kCtl.r(kAirbillRow));
  });
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(EDIT_CTL));
  EXPECT_EQ(get(h.stored().DEVICE), "+OUT");
}

TEST(OptionsForm, DateTypedIntoBlankField) {
  OptionsRig h;
  CtlRecord r = h.stored();
  set(r.LABEL_DATE, "");
  h.app->db.fed_ctl.get(1, &h.app->db.CTL);
  h.app->db.fed_ctl.put(&r);
  h.down_to(4);
  h.keys.probe(
      [&](const Screen& s) { EXPECT_EQ(s.text(kCtl.r(kDateRow), kCtl.c(kFieldCol), 8), "  /  /  "); });
  h.keys.type("021527");
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(EDIT_CTL));
  EXPECT_EQ(h.keys.beeps, 0);
  EXPECT_EQ(get(h.stored().LABEL_DATE), " 2/15/27");
  EXPECT_EQ(h.app->SEND_DATE, day_number(2027, 2, 15));
}

#include "fixtures/harness.h"
#include "platform/screen/keys.h"
#include "platform/ui/engine.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {
struct Data {
  char name[10];
  char state[2];
  char when[8];
  uint8_t count;
  char choice[3];
  char pick[6];
};

// 1 first stop; 2 name; 3 state; 4 date; 5 count; 6 yes/no (wraps);
// 7 pick (grid, no wrap); 8 last stop.
const ScreenDecl kForm{2,
                       2,
                       12,
                       40,
                       0x07,
                       false,
                       "Test",
                       {
                           {.kind = ItemKind::Entry, .row = 1, .col = 30},
                           {.kind = ItemKind::Entry,
                            .row = 2,
                            .col = 2,
                            .width = 10,
                            .attr = 0x0F,
                            .pic = {Pic::Text},
                            .flags = kLeft,
                            .var = VAR_STR(Data, name)},
                           {.kind = ItemKind::Entry,
                            .row = 3,
                            .col = 2,
                            .width = 2,
                            .attr = 0x0F,
                            .pic = {Pic::Text},
                            .flags = kUpper,
                            .var = VAR_STR(Data, state)},
                           {.kind = ItemKind::Entry,
                            .row = 4,
                            .col = 2,
                            .width = 8,
                            .attr = 0x0F,
                            .pic = {Pic::DateMdy},
                            .var = VAR_STR(Data, when)},
                           {.kind = ItemKind::Entry,
                            .row = 5,
                            .col = 2,
                            .width = 3,
                            .attr = 0x0F,
                            .pic = {Pic::Number},
                            .flags = kInsert,
                            .var = VAR_BYTE(Data, count)},
                           {.kind = ItemKind::Choice,
                            .row = 6,
                            .col = 2,
                            .width = 3,
                            .attr = 0x0F,
                            .var = VAR_STR(Data, choice),
                            .choices = {{6, 8, "Yes"}, {6, 12, "No"}},
                            .wrap = true,
                            .choice_attr = 0x0E},
                           {.kind = ItemKind::Choice,
                            .row = 7,
                            .col = 2,
                            .width = 6,
                            .attr = 0x0F,
                            .var = VAR_STR(Data, pick),
                            .choices = {{8, 2, "Alpha"}, {8, 10, "Beta"}, {9, 2, "Gamma"}, {9, 10, "Delta"}},
                            .choice_attr = 0x0E},
                           {.kind = ItemKind::Entry, .row = 10, .col = 30},
                       }};

struct EngineTest : ::testing::Test {
  Harness h;
  Data d;
  void SetUp() override { std::memset(&d, ' ', sizeof d), d.count = 0; }
  // Accept until the last stop or Esc on the first; returns the completed
  // fields in order.
  std::vector<int> walk(ScreenRun& s) {
    std::vector<int> done;
    for (;;) {
      int f = s.accept();
      done.push_back(f);
      if (f == 1 && s.key() == key::Esc) return done;
      if (f == 8) return done;
    }
  }
  std::string name() const { return std::string(d.name, 10); }
};

TEST_F(EngineTest, EntryStoresTypedTextLeftJustifiedAndUpperCased) {
  h.keys.type("  Bob");
  h.keys.key(key::Enter);
  h.keys.type("ny");
  h.keys.keys({key::Enter, key::CtrlEsc});
  std::vector<int> done;
  h.run([&](App&) {
    ScreenRun s(h.pf, kForm, &d);
    s.alert(key::CtrlEsc);
    for (;;) {
      int f = s.accept();
      if (s.key() == key::CtrlEsc) return;
      done.push_back(f);
    }
  });
  EXPECT_EQ((std::vector<int>{1, 2, 3}), done);
  EXPECT_EQ("Bob       ", name());
  EXPECT_EQ("NY", std::string(d.state, 2));
}

TEST_F(EngineTest, EscPutsBackChangedTextThenBacksUpToTheFirstStop) {
  std::memcpy(d.name, "Ann       ", 10);
  h.keys.key(key::Enter); // name: unchanged
  h.keys.type("XY");      // state changed
  h.keys.keys({key::Esc, key::Esc, key::Esc});
  std::vector<int> done;
  bool returned = h.run([&](App&) {
    ScreenRun s(h.pf, kForm, &d);
    done = walk(s);
  });
  ASSERT_TRUE(returned);
  // Esc 1 restores the state, Esc 2 backs up to the name, Esc 3 to the stop.
  EXPECT_EQ((std::vector<int>{1, 2, 1}), done);
  EXPECT_EQ("  ", std::string(d.state, 2));
  EXPECT_EQ(0, h.keys.beeps);
}

TEST_F(EngineTest, BadDatesAndNumbersAreRefusedAtTheFieldWithABeep) {
  h.keys.keys({key::Enter, key::Enter});
  h.keys.type("134599");
  h.keys.key(key::Enter); // 13/45/99 refused
  h.keys.key(key::CtrlHome);
  h.keys.type("122026");
  h.keys.key(key::Enter);
  h.keys.key(key::CtrlHome);
  h.keys.type("300");
  h.keys.key(key::Enter); // above 255 refused
  h.keys.key(key::CtrlHome);
  h.keys.type("25");
  h.keys.keys({key::Enter, key::CtrlEsc});
  h.run([&](App&) {
    ScreenRun s(h.pf, kForm, &d);
    s.alert(key::CtrlEsc);
    while (s.accept() && s.key() != key::CtrlEsc) {
    }
  });
  EXPECT_EQ(2, h.keys.beeps);
  EXPECT_EQ("12/20/26", std::string(d.when, 8));
  EXPECT_EQ(25, d.count);
}

// A paste goes into an entry field as typed text, never past the field and
// never as keys; what the field does not take is dropped with one beep. A
// field that takes no text refuses a paste with a beep.
TEST_F(EngineTest, APasteFillsAnEntryFieldAsTypedTextUpToItsWidth) {
  auto paste = [&](const std::string& text) {
    h.keys.key(key::PasteStart);
    h.keys.type(text);
    h.keys.key(key::PasteEnd);
  };
  paste("Al Bundy Jr."); // 12 characters into 10
  h.keys.key(key::Enter);
  paste("ny");
  h.keys.key(key::Enter);
  paste("12/20/26"); // the date takes the digits
  h.keys.key(key::Enter);
  h.keys.key(key::CtrlHome);
  paste("2x5");
  h.keys.key(key::Enter);
  paste("No"); // a choice field
  h.keys.keys({key::Enter, key::Enter});
  std::vector<int> done;
  ASSERT_TRUE(h.run([&](App&) {
    ScreenRun s(h.pf, kForm, &d);
    done = walk(s);
  }));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}), done);
  EXPECT_EQ("Al Bundy J", name());
  EXPECT_EQ("NY", std::string(d.state, 2));
  EXPECT_EQ("12/20/26", std::string(d.when, 8));
  EXPECT_EQ(25, d.count);
  EXPECT_EQ("Yes", std::string(d.choice, 3));
  EXPECT_EQ(4, h.keys.beeps); // the name cut, the date's and the count's strays, the choice
}

// What a field may hold: the printable code page, bytes 32-126 and 128-254
// (accented letters, line drawing). Every other character code, however it
// comes (a feeder's byte, a key script), is refused with a beep and never
// stored, so no data typed can act as a printer command.
TEST_F(EngineTest, AnEntryFieldHoldsOnlyThePrintableCodePage) {
  for (int k = 1; k <= 255; ++k) {
    std::memset(&d, ' ', sizeof d);
    const int beeps = h.keys.beeps;
    h.keys.keys({k, key::Enter, key::CtrlEsc});
    ASSERT_TRUE(h.run([&](App&) {
      ScreenRun s(h.pf, kForm, &d);
      s.alert(key::CtrlEsc);
      while (s.accept() && s.key() != key::CtrlEsc) {
      }
    }));
    const bool printable = (k >= 32 && k <= 126) || (k >= 128 && k <= 254);
    EXPECT_EQ(uint8_t(d.name[0]), printable ? k : ' ') << k;
    EXPECT_EQ(h.keys.beeps - beeps, printable ? 0 : 1) << k;
  }
}

TEST_F(EngineTest, CompleteRunsEveryRemainingFieldAndStopsAtAFailingOne) {
  std::memcpy(d.when, "13/45/99", 8); // cannot be completed
  h.keys.key(key::CtrlEnter);
  std::vector<int> done;
  h.run([&](App&) {
    ScreenRun s(h.pf, kForm, &d);
    s.alert(key::CtrlEnter);
    for (;;) {
      int f = s.accept();
      if (s.key() == key::CtrlEnter) {
        s.update();
        s.complete();
        continue;
      }
      done.push_back(f);
      if (f == 8) return;
    }
  });
  // Fields 2 and 3 complete; the date stops the run and waits.
  EXPECT_EQ((std::vector<int>{1, 2, 3}), done);
  EXPECT_EQ(1, h.keys.beeps);
}

TEST_F(EngineTest, CompleteTakesTheShownChoicesThroughToTheLastStop) {
  std::memcpy(d.choice, "No ", 3);
  h.keys.key(key::CtrlEnter);
  std::vector<int> done;
  ASSERT_TRUE(h.run([&](App&) {
    ScreenRun s(h.pf, kForm, &d);
    s.alert(key::CtrlEnter);
    for (;;) {
      int f = s.accept();
      if (s.key() == key::CtrlEnter) {
        s.update();
        s.complete();
        continue;
      }
      done.push_back(f);
      if (f == 8) return;
    }
  }));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}), done);
  EXPECT_EQ("No ", std::string(d.choice, 3));
  EXPECT_EQ("Alpha ", std::string(d.pick, 6)); // blank takes the first choice
}

TEST_F(EngineTest, ChoiceMovementByScreenPlaces) {
  struct Case {
    std::vector<int> keys;
    std::string stored; // in the non-wrapping grid
    int completed_key;
  } cases[] = {
      {{key::Down, key::Enter}, "Gamma ", key::Enter},
      {{key::Right, key::Right, key::Enter}, "Alpha ", key::Enter}, // round within the row
      {{key::End, key::Enter}, "Delta ", key::Enter},
      {{key::Tab, key::Tab, key::Enter}, "Gamma ", key::Enter},
      {{'d', key::Enter}, "Delta ", key::Enter},
      {{key::Down, key::Down}, "      ", key::Down}, // nothing below: completes, value kept
      {{key::End, key::Tab}, "      ", key::Tab},    // Tab on the last: the same
  };
  for (const Case& c : cases) {
    Harness hh;
    Data dd;
    std::memset(&dd, ' ', sizeof dd);
    for (int i = 0; i < 4; ++i)
      hh.keys.key(key::Enter);
    hh.keys.key(key::Enter); // Yes/No takes Yes
    for (int k : c.keys)
      hh.keys.key(k);
    int last_key = 0;
    hh.run([&](App&) {
      ScreenRun s(hh.pf, kForm, &dd);
      for (;;) {
        int f = s.accept();
        if (f == 7) {
          last_key = s.key();
          return;
        }
      }
    });
    EXPECT_EQ(c.stored, std::string(dd.pick, 6)) << c.keys.size();
    EXPECT_EQ(c.completed_key, last_key);
    EXPECT_EQ("Yes", std::string(dd.choice, 3));
  }
}

TEST_F(EngineTest, WrappingChoiceTakesTheChoiceOnDownWithNothingBelow) {
  for (int i = 0; i < 4; ++i)
    h.keys.key(key::Enter);
  h.keys.keys({key::Tab, key::Down}); // No, then Down with nothing below: taken
  h.run([&](App&) {
    ScreenRun s(h.pf, kForm, &d);
    while (s.accept() != 6) {
    }
  });
  EXPECT_EQ("No ", std::string(d.choice, 3));
}

TEST_F(EngineTest, ChoiceShowsTheHighlightAtItsPlace) {
  for (int i = 0; i < 4; ++i)
    h.keys.key(key::Enter);
  h.keys.key(key::Tab);
  EXPECT_FALSE(h.run([&](App&) {
    ScreenRun s(h.pf, kForm, &d);
    for (;;)
      s.accept();
  }));
  // Window at (2,2): "No" at window (6,12) is screen (7,13).
  EXPECT_EQ("No", h.text(7, 13, 2));
  EXPECT_EQ(0x70, h.attr(7, 13));
  EXPECT_EQ(0x0E, h.attr(7, 9)); // "Yes" in the choice colour
}

const ScreenDecl kMenus{1,
                        1,
                        10,
                        40,
                        0x07,
                        false,
                        "Menus",
                        {
                            {.kind = ItemKind::HMenu,
                             .row = 1,
                             .col = 1,
                             .attr = 0x1A,
                             .choices = {{1, 2, "Edit"}, {1, 10, "Print"}, {1, 20, "Other"}, {1, 30, "Quit"}},
                             .hi_attr = 0x21},
                        }};

TEST_F(EngineTest, MenuBarWrapsSearchesByLetterAndChoosesWithDown) {
  struct Case {
    std::vector<int> keys;
    int choice;
    int beeps;
  } cases[] = {
      {{key::Left, key::Enter}, 4, 0}, {{key::End, key::Right, key::Down}, 1, 0}, {{'p', key::Enter}, 2, 0},
      {{'O', 'x', key::Enter}, 3, 1},  {{key::Up, key::Home, key::Enter}, 1, 1},
  };
  for (const Case& c : cases) {
    Harness hh;
    for (int k : c.keys)
      hh.keys.key(k);
    int choice = 0;
    hh.run([&](App&) {
      ScreenRun s(hh.pf, kMenus);
      s.accept();
      choice = s.menu_choice(1);
    });
    EXPECT_EQ(c.choice, choice);
    EXPECT_EQ(c.beeps, hh.keys.beeps);
  }
}

TEST_F(EngineTest, AlertedKeyLeavesEditedTextForUpdate) {
  h.keys.type("Zed");
  h.keys.key(key::F(10));
  h.run([&](App&) {
    ScreenRun s(h.pf, kForm, &d);
    s.alert(key::F(10));
    s.accept(); // the first stop
    s.accept();
    EXPECT_EQ(key::F(10), s.key());
    EXPECT_EQ(2, s.field());
    EXPECT_EQ("          ", name()); // not stored until update()
    s.update();
  });
  EXPECT_EQ("Zed       ", name());
}
} // namespace

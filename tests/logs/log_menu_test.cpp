// The log browser: the page of 10, its ends, the rebuild around a viewed
// entry, deleting one entry and all of a recipient's, the one-time log.
#include "fixtures/child.h"
#include "fixtures/log_rig.h"
#include "fixtures/screens.h"
#include "logs/logs.h"
#include "platform/screen/keys.h"
#include "platform/text/picture.h"

#include <gtest/gtest.h>

namespace {

// The list rows are screen rows 10 to 19; the airbill number starts at
// column 9, the name at 21.
constexpr int kFirstRow = 10;
std::string airbill_at(const Screen& s, int row) { return s.text(kFirstRow + row - 1, 9, 11); }
int bar_row(const Screen& s) {
  for (int r = 1; r <= 10; ++r)
    if (s.attr_at(kFirstRow + r - 1, 8) == 0x70) return r;
  return 0;
}
std::string number(int n) { return pic::pattern_number("###########", n); }

struct LogMenuTest : ::testing::Test {
  LogDesk d;
  ScriptConsole& keys = d.h.keys;
  void open_for(int32_t rec_num) { d.db.REC.REC_NUM = rec_num; }
  bool run() { return d.h.run(LOG_MENU); }
};

TEST_F(LogMenuTest, NoEntriesShowsTheNoLogWindowAndReturnsAfterEnter) {
  d.add_entries(8, 1, 3); // another recipient's
  open_for(7);
  d.app.FORM_REQUEST = 2;
  std::string shown;
  keys.probe([&](const Screen& s) { shown = s.text(10, 19, 45); });
  keys.key(key::Enter);
  ASSERT_TRUE(run());
  EXPECT_EQ("There are no entries in this recipient's log.", shown);
  EXPECT_EQ(2, d.app.FORM_REQUEST); // the caller's request is back
  EXPECT_EQ(7, int32_t{d.db.LOG.REC_NUM});
}

TEST_F(LogMenuTest, TenEntriesFillOnePageWhoseEndsDoNotMove) {
  d.add_entries(7, 1, 10);
  open_for(7);
  std::vector<std::string> rows;
  int bar = 0;
  keys.key(key::End);
  keys.keys({key::Down, key::PgDn}); // nothing after the last entry
  keys.probe([&](const Screen& s) {
    for (int r = 1; r <= 10; ++r)
      rows.push_back(airbill_at(s, r));
  });
  keys.keys({key::Home, key::CtrlPgDn});
  keys.probe([&](const Screen& s) { bar = bar_row(s); });
  keys.key(key::Esc);
  ASSERT_TRUE(run());
  ASSERT_EQ(10u, rows.size());
  for (int r = 1; r <= 10; ++r)
    EXPECT_EQ(number(r), rows[size_t(r - 1)]);
  EXPECT_EQ(10, bar); // Ctrl-PgDn: the same page, the last row highlighted
}

TEST_F(LogMenuTest, PagingThroughTwentyFiveEntries) {
  d.add_entries(7, 1, 25);
  d.add_entries(8, 100, 105); // the next recipient's never show
  open_for(7);
  struct Step {
    std::vector<int> keys;
    int top, bottom, bar;
  };
  const Step steps[] = {
      {{key::CtrlPgDn}, 16, 25, 10},
      {{key::Down}, 16, 25, 10},          // nothing after the last
      {{key::PgUp}, 6, 15, 10},           // ten before, the bar keeps its row
      {{key::Home, key::Up}, 5, 14, 1},   // one entry comes in at the top
      {{key::PgUp}, 1, 10, 1},            // only four were left
      {{key::End, key::Down}, 2, 11, 10}, // one comes in at the bottom
      {{key::PgDn}, 12, 21, 10},
      {{key::CtrlPgUp}, 1, 10, 1},
  };
  std::vector<std::string> seen;
  for (const Step& st : steps) {
    for (int k : st.keys)
      keys.key(k);
    keys.probe([&seen, st](const Screen& s) {
      seen.push_back(airbill_at(s, 1) + " " + airbill_at(s, 10) + " " + std::to_string(bar_row(s)));
      (void)st;
    });
  }
  keys.key(key::Esc);
  ASSERT_TRUE(run());
  ASSERT_EQ(std::size(steps), seen.size());
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(number(steps[i].top) + " " + number(steps[i].bottom) + " " + std::to_string(steps[i].bar),
              seen[i])
        << "step " << i;
}

TEST_F(LogMenuTest, AViewedEntryIsHighlightedWithTheEntryBeforeItOnTop) {
  d.add_entries(7, 1, 25);
  open_for(7);
  std::string state, top_after, top_first;
  int bar_after = 0, bar_first = 0;
  keys.keys({key::PgDn, key::Home, key::Down, key::Down, key::Down, key::Down}); // entry 15
  keys.key(key::Enter);
  keys.probe([&](const Screen& s) { state = s.text(6, 27, 30); });
  keys.key(key::Enter); // "Press any key to Continue"
  keys.probe([&](const Screen& s) {
    top_after = airbill_at(s, 1);
    bar_after = bar_row(s);
  });
  // The very first entry has nothing before it: its page starts with it.
  keys.keys({key::CtrlPgUp, key::Enter, key::Enter});
  keys.probe([&](const Screen& s) {
    top_first = airbill_at(s, 1);
    bar_first = bar_row(s);
  });
  keys.key(key::Esc);
  ASSERT_TRUE(run());
  EXPECT_EQ("       Viewing log entry      ", state);
  EXPECT_EQ(number(14), top_after);
  EXPECT_EQ(2, bar_after);
  EXPECT_EQ(number(1), top_first);
  EXPECT_EQ(1, bar_first);
  EXPECT_EQ(25u, d.airbills_of(7).size()); // viewing changes nothing
}

TEST_F(LogMenuTest, TheEntryWindowShowsEveryField) {
  d.add_entries(7, 1, 1);
  open_for(7);
  std::optional<Screen> shown;
  keys.keys({key::Del});
  keys.probe([&](const Screen& s) { shown = s; });
  keys.key(key::Esc); // keeps it
  keys.key(key::Esc);
  ASSERT_TRUE(run());
  ASSERT_TRUE(shown);
  // Every field, the delivery on two lines; no "Press any key" when deleting.
  EXPECT_TRUE(screen_matches(*shown, "logs/expected/log_entry_delete.screen", 4, 16, 18, 51));
  EXPECT_EQ(1u, d.airbills_of(7).size());
}

TEST_F(LogMenuTest, DelThenEnterDeletesTheEntryAndKeepsTheBarRow) {
  d.add_entries(7, 1, 12);
  open_for(7);
  std::string row3;
  int bar = 0;
  keys.keys({key::Down, key::Down, key::Del, key::Enter});
  keys.probe([&](const Screen& s) {
    row3 = airbill_at(s, 3);
    bar = bar_row(s);
  });
  keys.key(key::Esc);
  ASSERT_TRUE(run());
  EXPECT_EQ((std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}), d.airbills_of(7));
  EXPECT_EQ(number(4), row3);
  EXPECT_EQ(3, bar);
}

TEST_F(LogMenuTest, F9AnsweredNoKeepsEverythingYesDeletesOnlyThisRecipients) {
  d.add_entries(6, 1, 4);
  d.add_entries(7, 10, 30);
  d.add_entries(8, 50, 52);
  open_for(7);
  std::string warning, no_log;
  keys.key(key::F(9));
  keys.probe([&](const Screen& s) { warning = s.text(10, 34, 14); });
  keys.keys({'x', key::Esc, 'n'}); // only Y and N answer
  keys.keys({key::F(9), 'Y'});
  keys.probe([&](const Screen& s) { no_log = s.text(10, 19, 45); });
  keys.key(key::Enter);
  ASSERT_TRUE(run());
  EXPECT_EQ("W A R N I N G!", warning);
  EXPECT_EQ("There are no entries in this recipient's log.", no_log);
  EXPECT_TRUE(d.airbills_of(7).empty());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), d.airbills_of(6));
  EXPECT_EQ((std::vector<int>{50, 51, 52}), d.airbills_of(8));
}

// The no-entries window after a delete-all stands over a list whose rows are
// blank, as after the first page of a recipient without entries; none of the
// entries just deleted shows around it.
TEST_F(LogMenuTest, AfterDeleteAllTheNoEntriesWindowStandsOverABlankList) {
  d.add_entries(7, 10, 30);
  open_for(7);
  Screen shown;
  keys.keys({key::F(9), 'y'});
  keys.probe([&](const Screen& s) { shown = s; });
  keys.key(key::Enter);
  ASSERT_TRUE(run());
  ASSERT_EQ("There are no entries in this recipient's log.", shown.text(10, 19, 45));
  auto in_window = [](int row, int col) { return row >= 9 && row <= 13 && col >= 17 && col <= 65; };
  for (int row = kFirstRow; row < kFirstRow + 10; ++row)
    for (int col = 8; col <= 74; ++col)
      if (!in_window(row, col)) {
        EXPECT_EQ(" ", shown.text(row, col, 1)) << row << "," << col;
      }
  EXPECT_EQ(0, bar_row(shown));
}

TEST_F(LogMenuTest, TheDeleteAllWarningReadsAsDeclared) {
  d.add_entries(7, 1, 1);
  open_for(7);
  Screen shown;
  keys.key(key::F(9));
  keys.probe([&](const Screen& s) { shown = s; });
  keys.keys({'n', key::Esc});
  ASSERT_TRUE(run());
  // Window rows and columns of the 9 x 44 box at screen row 9, column 19.
  struct Text {
    int row, col;
    std::string text;
    uint8_t attr;
  };
  const uint8_t white = attr_of(15, 4), green = attr_of(10, 4);
  const Text texts[] = {
      {2, 16, "W A R N I N G!", white},
      {4, 4, "You are about to delete all of the log", white},
      {5, 6, "entries for this recipient! Do you", white},
      {6, 12, "really want to do this?", white},
      {8, 18, "(Y)es  (N)o", white},
      {8, 19, "Y", green},
      {8, 26, "N", green},
      {8, 20, ")es  (", white},
  };
  for (const Text& t : texts) {
    EXPECT_EQ(t.text, shown.text(9 + t.row - 1, 19 + t.col - 1, int(t.text.size()))) << t.row << "," << t.col;
    EXPECT_EQ(t.attr, shown.attr_at(9 + t.row - 1, 19 + t.col - 1)) << t.row << "," << t.col;
  }
  EXPECT_EQ(1u, d.airbills_of(7).size());
}

TEST_F(LogMenuTest, DeleteAllWaitsForAnEntryAnotherStationHolds) {
  d.add_entries(7, 1, 5);
  // Another station holds entry 3 and lets it go as soon as we wait for it.
  Files other(d.h.dir.str());
  other.db.fed_log.open();
  LogRecord l;
  other.db.fed_log.hold_get(3, &l);
  ASSERT_FALSE(other.err.failed()) << other.err.text;
  other.svc.set_hold_limit(60);
  d.h.pf.files.set_hold_limit(0); // a hold older than 0 s counts as stale
  open_for(7);
  keys.keys({key::F(9), 'y', key::Enter});
  ASSERT_TRUE(run());
  EXPECT_TRUE(d.airbills_of(7).empty());
}

// Ctrl-Esc while the delete-all waits for another station's entry gives the
// wait up: every entry stays and the user is told; the wait does not begin
// again.
TEST(LogMenuStations, CtrlEscWhileDeleteAllWaitsKeepsEveryEntry) {
  LogDesk d;
  d.add_entries(7, 1, 5);
  // The other station, a process of its own, holds entry 3 (young by both
  // stations' clocks) and lets it go when told 'r'.
  const std::string dir = d.h.dir.str();
  Child other([&](Child& c) -> int {
    FixedClock clock{kTestEvening};
    Files station(dir);
    station.svc.set_clock(clock);
    station.db.fed_log.open();
    LogRecord l;
    station.db.fed_log.hold_get(3, &l);
    c.tell(station.err.failed() ? 'x' : 'h');
    while (c.next() == 'r') {
      station.db.fed_log.release();
      c.tell('r');
    }
    return 0;
  });
  ASSERT_TRUE(other.expect('h'));
  // Should the wait begin again after it was given up, the other station lets
  // go, so that the test ends either way.
  struct Watch : HoldWaiter {
    HoldWaiter& shown;
    Child& other;
    int waits = 0;
    bool in_wait = false;
    Watch(HoldWaiter& w, Child& o) : shown(w), other(o) {}
    bool waiting(int w) override {
      if (!in_wait && ++waits > 1) {
        other.send('r');
        other.expect('r');
      }
      in_wait = true;
      return shown.waiting(w);
    }
    void over() override {
      in_wait = false;
      shown.over();
    }
  } watch(d.h.pf.hold_wait, other);
  d.h.pf.files.set_waiter(&watch);
  d.db.REC.REC_NUM = 7;
  ScriptConsole& keys = d.h.keys;
  std::string message;
  keys.keys({key::F(9), 'y', key::CtrlEsc}); // Ctrl-Esc seen by the wait's look at the keyboard
  keys.probe([&](const Screen& s) { message = stop_message(s); });
  keys.keys({key::Enter, key::Esc});
  EXPECT_TRUE(d.h.run(LOG_MENU));
  EXPECT_EQ(1, watch.waits);
  EXPECT_EQ("Fed_log: RECORD IS ALREADY HELD", message);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), d.airbills_of(7));
}

TEST_F(LogMenuTest, TheOneTimeLogListsOnlyRecipientZero) {
  d.add_entries(0, 1, 3);
  d.add_entries(7, 10, 12);
  open_for(0);
  std::vector<std::string> rows;
  keys.probe([&](const Screen& s) {
    for (int r = 1; r <= 4; ++r)
      rows.push_back(airbill_at(s, r));
  });
  keys.key(key::Esc);
  ASSERT_TRUE(run());
  EXPECT_EQ((std::vector<std::string>{number(1), number(2), number(3), std::string(11, ' ')}), rows);
}

TEST_F(LogMenuTest, AnEntryDeletedByAnotherStationIsDroppedOnEnter) {
  d.add_entries(7, 1, 3);
  open_for(7);
  std::string row1;
  keys.probe([&](const Screen&) {
    d.db.fed_log.get(1, &d.db.LOG);
    d.db.fed_log.del();
  });
  keys.key(key::Enter);
  keys.probe([&](const Screen& s) { row1 = airbill_at(s, 1); });
  keys.key(key::Esc);
  ASSERT_TRUE(run());
  EXPECT_EQ(number(2), row1);
}

} // namespace

// F3 finds an entry of this recipient by its airbill number or any of its
// texts, case ignored, going round at the end; the page starts with it
// (near the end, the last page); nothing found beeps and row 14 says so.
TEST_F(LogMenuTest, FindByAirbillNumberOrText) {
  d.add_entries(7, 1, 25);
  d.add_entries(8, 100, 105);
  for (int32_t recno : {3, 18, 28}) { // entries 3 and 18, and one of recipient 8's
    LogRecord l;
    d.db.fed_log.get(recno, &l);
    set(l.INTERNAL_BIL, "PO-SPRING-77");
    d.db.fed_log.put(&l);
  }
  open_for(7);
  struct Step {
    std::vector<int> keys;
    const char* typed; // typed over the text offered, then Enter; null: the keys alone
    int top, found;    // the first row and the highlighted entry
    const char* note;
  };
  const Step steps[] = {
      {{key::F(3)}, "00000000012", 12, 12, ""},
      {{key::F(3)}, nullptr, 12, 12, ""}, // the same number again: itself
      {{key::CtrlPgUp, key::F(3)}, "po-spring", 3, 3, ""},
      {{key::F(3)}, nullptr, 16, 18, ""},    // near the end: the last page
      {{key::ShiftF(3)}, nullptr, 3, 3, ""}, // round the end, never recipient 8's
      {{key::Down, key::F(3)}, "Entry 24", 16, 24, ""}, // the bar moved: F3 asks again
      {{key::Down, key::F(3)}, "zanzibar", 16, 25, "Not found"},
  };
  std::vector<std::string> seen;
  for (const Step& st : steps) {
    for (int k : st.keys)
      keys.key(k);
    if (st.typed) {
      keys.key(key::CtrlHome); // blank the text offered
      keys.type(st.typed);
      keys.key(key::Enter);
    }
    keys.probe([&seen](const Screen& s) {
      const int bar = bar_row(s);
      seen.push_back(airbill_at(s, 1) + " " + (bar ? airbill_at(s, bar) : "") + " " +
                     pic::rtrim(s.text(20, 42, 9)));
    });
  }
  std::string row14;
  keys.probe([&](const Screen& s) { row14 = s.text(20, 9, 31); });
  keys.key(key::Down); // on the last entry, a key the list acts on: row 14 is blank again
  std::string blank14;
  keys.probe([&](const Screen& s) { blank14 = s.text(20, 9, 40); });
  keys.key(key::Esc);
  ASSERT_TRUE(run());
  ASSERT_EQ(std::size(steps), seen.size());
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(number(steps[i].top) + " " + number(steps[i].found) + " " + steps[i].note, seen[i])
        << "step " << i;
  EXPECT_EQ(row14, "Find: zanzibar                 ");
  EXPECT_EQ(blank14, std::string(40, ' '));
  EXPECT_EQ(d.h.keys.beeps, 1);
}

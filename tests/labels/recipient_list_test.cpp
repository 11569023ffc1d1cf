// The recipient list: its window in each mode, paging at the ends, locate
// with type-ahead, marking with copies, the batch order, insert and delete.
#include "labels/recipient_list.h"

#include "core/app.h"
#include "data/delivered.h"
#include "data/files.h"
#include "fixtures/child.h"
#include "fixtures/harness.h"
#include "fixtures/records.h"
#include "fixtures/screens.h"
#include "fixtures/sqlite_file.h"
#include "labels/labels.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"
#include "platform/ui/stop_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The list window stands at screen row 2, column 15.
constexpr int kWinRow = 2, kWinCol = 15;

// The list on a recipient file of its own. Its scripts look at the screen
// with glances: every key up to a pause is already typed ahead, and only a
// pause lets a look at the keyboard find nothing waiting.
struct Rig : Harness {
  struct Call {
    int16_t request;
    int32_t rec_num;
    std::string name;
    std::string marked, airbills; // the counters on the screen at the call
  };
  std::vector<Call> calls;
  // What the fake procedure does: by default it records the call only.
  std::function<void(App&)> act;

  Rig() {
    app->db.CTL = delivered_options(0);
    set(app->db.CTL.LABEL_DATE, "12/20/26");
    app->db.fed_to.create();
    app->db.fed_to.open();
    EXPECT_FALSE(pf.err.failed()) << pf.err.text;
  }

  void sort_by(const char* s) { set(app->db.CTL.SORT_BY, s); }

  int32_t add(const std::string& name, const std::string& company = "", int32_t num = 0) {
    RecRecord r = recipient(num ? num : int32_t(app->db.fed_to.records() + 1), name, company);
    app->db.fed_to.add(&r);
    EXPECT_FALSE(pf.err.failed()) << pf.err.text;
    return app->db.fed_to.recno();
  }

  // Run the list with a recording procedure; false: still waiting for keys.
  bool run(int mode) {
    static const char* const titles[] = {"Display Recipients", "Choose Recipient  (Federal Express)",
                                         "Choose Recipient  (Express Mail)"};
    auto proc = [this](App& a) {
      calls.push_back({a.FORM_REQUEST, a.db.REC.REC_NUM, pic::rtrim(pic::get(a.db.REC.R_NAME, 18)),
                       win(4, 16, 7), win(5, 16, 7)});
      if (act) act(a);
    };
    return run_proc([&](App& a) { look_recp(a, pic::centre(titles[mode - 1], 46), "", "", mode, proc); });
  }
  // A procedure on the station; the program never ends here.
  bool run_proc(const std::function<void(App&)>& p) {
    const bool returned = Harness::run(p);
    EXPECT_FALSE(ended) << "the program ended";
    return returned;
  }

  // Window positions.
  std::string win(int r, int c, int len) const {
    return screen().text(kWinRow + r - 1, kWinCol + c - 1, len);
  }
  uint8_t attr(int r, int c) const { return screen().attr_at(kWinRow + r - 1, kWinCol + c - 1); }
  std::string name_at(int row) const { return pic::rtrim(win(7 + row, 5, 18)); }
  char mark_at(int row) const { return win(7 + row, 3, 1)[0]; }
  // The list row the bar is on (0: none).
  int bar() const {
    for (int r = 1; r <= 12; ++r)
      if (attr(7 + r, 10) == attr_of(0, 7)) return r;
    return 0;
  }
};

std::string win_of(const Screen& s, int r, int c, int len) {
  return s.text(kWinRow + r - 1, kWinCol + c - 1, len);
}
std::string name_of(const Screen& s, int row) { return pic::rtrim(win_of(s, 7 + row, 5, 18)); }

std::string nn(const char* stem, int i) {
  char b[32];
  std::snprintf(b, sizeof b, "%s %02d", stem, i);
  return b;
}

} // namespace

// ---- the window ----

TEST(RecipientListScreen, EachModeAsDeclared) {
  struct Case {
    void (*entry)(App&);
    const char* title;
    const char* keys1;
    const char* keys2;
    const char* row3;
    const char* marked_label;
    const char* form_label;
    const char* form;
  };
  const Case cases[] = {
      {RECP_LIST, "Display Recipients", "F1 \x18\x19 PgUp PgDn ^PgUp ^PgDn Home End F3",
       "Ins  Del  Enter  Esc", "", "", "", ""},
      {FED_LIST, "Choose Recipient  (Federal Express)", "F1 \x18\x19 PgUp PgDn ^PgUp ^PgDn F3",
       "Home End F5 Shft-F5 Enter Esc", "Sending Date: 12/20/26 Airbill #: 00000000001",
       "Marked  :", "Form   :", "USA Only"},
      {EXP_LIST, "Choose Recipient  (Express Mail)", "F1 \x18\x19 PgUp PgDn ^PgUp ^PgDn F3",
       "Home End F5 Shft-F5 Enter Esc", "", "Marked  :", "Form   :", "Express Mail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Rig rig;
    rig.add("Zed Zulu", "Zeta Corp");
    rig.add("adam able", "Acme Tools");
    EXPECT_FALSE(rig.run_proc(c.entry));
    EXPECT_EQ(rig.win(2, 4, 46), pic::centre(c.title, 46));
    EXPECT_EQ(rig.win(21, 4, 46), pic::centre(c.keys1, 46));
    EXPECT_EQ(rig.win(22, 4, 46), pic::centre(c.keys2, 46));
    EXPECT_EQ(rig.win(3, 5, 45), pic::fixed(c.row3, 45));
    EXPECT_EQ(rig.win(4, 6, 9), pic::fixed(c.marked_label, 9));
    EXPECT_EQ(rig.win(4, 16, 7), "      0");
    EXPECT_EQ(rig.win(4, 25, 16), "Sort by: Name   ");
    EXPECT_EQ(rig.win(5, 6, 9), pic::fixed(c.marked_label[0] ? "Airbills:" : "", 9));
    EXPECT_EQ(rig.win(5, 16, 7), "      0");
    EXPECT_EQ(rig.win(5, 25, 8), pic::fixed(c.form_label, 8));
    EXPECT_EQ(rig.win(5, 34, 13), pic::fixed(c.form, 13));
    EXPECT_EQ(rig.win(6, 14, 9), "Locate : ");
    // Rows: mark at 3, name at 5, company at 26; name order ignores case.
    EXPECT_EQ(rig.win(8, 2, 50), "   " + pic::fixed("adam able", 21) + pic::fixed("Acme Tools", 26));
    EXPECT_EQ(rig.win(9, 5, 18), pic::fixed("Zed Zulu", 18));
    EXPECT_EQ(rig.win(9, 26, 25), pic::fixed("Zeta Corp", 25));
    // The bar on row 1, 50 wide; the other rows in the window's colour.
    EXPECT_EQ(rig.attr(8, 2), attr_of(0, 7));
    EXPECT_EQ(rig.attr(8, 51), attr_of(0, 7));
    EXPECT_EQ(rig.attr(8, 1), attr_of(15, 1));
    EXPECT_EQ(rig.attr(9, 2), attr_of(7, 1));
    // Frame, separator, shadow band.
    EXPECT_EQ(uint8_t(rig.win(1, 1, 1)[0]), uint8_t(cp437::DTL));
    EXPECT_EQ(uint8_t(rig.win(23, 52, 1)[0]), uint8_t(cp437::DBR));
    EXPECT_EQ(uint8_t(rig.win(7, 1, 1)[0]), 0xC7);
    EXPECT_EQ(uint8_t(rig.win(7, 26, 1)[0]), 0xC4);
    EXPECT_EQ(uint8_t(rig.win(7, 52, 1)[0]), 0xB6);
    EXPECT_EQ(rig.attr(24, 10), attr_of(8, 0));
    EXPECT_EQ(rig.attr(10, 53), attr_of(8, 0));
    // The cursor waits in the locate field.
    EXPECT_TRUE(rig.screen().cursor_on());
    EXPECT_EQ(rig.screen().cursor_row(), kWinRow + 5);
    EXPECT_EQ(rig.screen().cursor_col(), kWinCol + 22);
  }
}

TEST(RecipientListScreen, FederalExpressWithoutDate) {
  Rig rig;
  set(rig.app->db.CTL.SHOW_DATE, "No");
  set(rig.app->db.CTL.FORM, "Canada Only");
  EXPECT_FALSE(rig.run(2));
  EXPECT_EQ(rig.win(3, 5, 22), pic::fixed("No date on label", 22));
  EXPECT_EQ(rig.win(5, 34, 13), pic::fixed("Canada Only", 13));
}

TEST(RecipientListScreen, NameOrCompanyOrder) {
  struct Case {
    const char* sort;
    const char* shown;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"Name", "Name   ", {"alpha", "Bravo", "charlie"}},
      {"", "Name   ", {"alpha", "Bravo", "charlie"}},
      {"Company", "Company", {"charlie", "alpha", "Bravo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    Rig rig;
    rig.sort_by(c.sort);
    rig.add("Bravo", "zz last");
    rig.add("charlie", "AA first");
    rig.add("alpha", "mm middle");
    EXPECT_FALSE(rig.run(1));
    EXPECT_EQ(rig.win(4, 34, 7), c.shown);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(rig.name_at(i + 1), c.names[size_t(i)]);
    EXPECT_EQ(rig.name_at(4), "");
  }
}

// ---- paging ----

TEST(RecipientListPaging, KeysAtTheEnds) {
  // 30 recipients "R 01".."R 30"; each step's first row, last row and bar.
  struct Step {
    std::vector<int> keys;
    int first, last, bar;
  };
  const Step steps[] = {
      {{}, 1, 12, 1},
      {{key::End, key::Down}, 2, 13, 12}, // Down on row 12 scrolls by one
      {{key::PgDn}, 14, 25, 12},          // up to 12 more
      {{key::PgDn}, 19, 30, 12},          // stops at the end
      {{key::PgDn}, 19, 30, 12},          // nothing more
      {{key::Down}, 19, 30, 12},          // Down at the last recipient: nothing moves
      {{key::PgUp}, 7, 18, 12},           // 12 back
      {{key::Home, key::Up}, 6, 17, 1},   // Up on row 1 scrolls by one
      {{key::PgUp}, 1, 12, 1},            // stops at the start
      {{key::Up}, 1, 12, 1},              // nothing before the first
      {{key::CtrlPgDn}, 19, 30, 12},      // last page, last row
      {{key::CtrlPgUp}, 1, 12, 1},        // first page, row 1
  };
  Rig rig;
  for (int i = 1; i <= 30; ++i)
    rig.add(nn("R", i));
  for (const Step& st : steps) {
    for (int k : st.keys)
      rig.keys.key(k);
    rig.keys.glance([st](const Screen& s) {
      SCOPED_TRACE(st.first);
      EXPECT_EQ(name_of(s, 1), nn("R", st.first));
      EXPECT_EQ(name_of(s, 12), nn("R", st.last));
      int bar = 0;
      for (int r = 1; r <= 12; ++r)
        if (s.attr_at(kWinRow + 7 + r - 1, kWinCol + 9) == attr_of(0, 7)) bar = r;
      EXPECT_EQ(bar, st.bar);
    });
  }
  EXPECT_FALSE(rig.run(1));
}

TEST(RecipientListPaging, ShortFileKeepsItsRows) {
  Rig rig;
  for (int i = 1; i <= 5; ++i)
    rig.add(nn("R", i));
  rig.keys.keys({key::PgDn, key::Down, key::Down, key::Down, key::Down, key::Down, key::CtrlPgDn, key::PgUp});
  EXPECT_FALSE(rig.run(1));
  EXPECT_EQ(rig.name_at(1), "R 01");
  EXPECT_EQ(rig.name_at(5), "R 05");
  EXPECT_EQ(rig.name_at(6), "");
  EXPECT_EQ(rig.bar(), 5);
}

// ---- locate ----

namespace {
// 15 "Baker", then "Sa", "Smale", "Smith", then 15 "Taylor": a search for
// "s", "sm" and "smi" each starts the page on a different recipient.
void locate_file(Rig& rig) {
  for (int i = 1; i <= 15; ++i)
    rig.add(nn("Baker", i));
  rig.add("Sa");
  rig.add("Smale");
  rig.add("Smith");
  for (int i = 1; i <= 15; ++i)
    rig.add(nn("Taylor", i));
}
} // namespace

TEST(RecipientListLocate, TypeAheadSearchesOnceAfterTheLastKey) {
  Rig rig;
  locate_file(rig);
  // The probes run when the next key is looked at: after "s" and after "sm"
  // nothing was searched; after "smi" and a pause the page starts on Smith.
  rig.keys.type("sm");
  rig.keys.glance([](const Screen& s) {
    EXPECT_EQ(win_of(s, 6, 23, 3), "sm ");
    EXPECT_EQ(name_of(s, 1), "Baker 01");
  });
  rig.keys.type("i");
  rig.keys.glance([](const Screen& s) {
    EXPECT_EQ(win_of(s, 6, 23, 3), "smi");
    EXPECT_EQ(name_of(s, 1), "Baker 01");
  });
  rig.keys.pause();
  rig.keys.glance([](const Screen& s) {
    EXPECT_EQ(name_of(s, 1), "Smith");
    EXPECT_EQ(s.cursor_col(), kWinCol + 22 + 3); // after the text
  });
  rig.keys.key(key::Backspace);
  EXPECT_FALSE(rig.run(1));
  // Backspace then searches the first two.
  EXPECT_EQ(rig.win(6, 23, 4), "sm  ");
  EXPECT_EQ(rig.name_at(1), "Smale");
  EXPECT_EQ(rig.bar(), 1);
}

TEST(RecipientListLocate, TypedFastBackspaceIncluded) {
  Rig rig;
  locate_file(rig);
  rig.keys.type("smi");
  rig.keys.key(key::Backspace);
  rig.keys.glance([](const Screen& s) { EXPECT_EQ(name_of(s, 1), "Baker 01"); });
  rig.keys.type("a");
  EXPECT_FALSE(rig.run(1));
  EXPECT_EQ(rig.win(6, 23, 4), "sma ");
  EXPECT_EQ(rig.name_at(1), "Smale");
}

TEST(RecipientListLocate, NearTheEndAndBeyondTheLast) {
  // 33 recipients; the last 12 are Taylor 04 .. Taylor 15.
  struct Case {
    const char* text;
    const char* first; // row 1 afterwards
    int bar;
    const char* highlighted;
  };
  const Case cases[] = {
      {"b", "Baker 01", 1, "Baker 01"},
      {"SMITH", "Smith", 1, "Smith"},             // case ignored; 16 from it on
      {"taylor 04", "Taylor 04", 1, "Taylor 04"}, // exactly 12 from it on
      {"taylor 10", "Taylor 04", 7, "Taylor 10"}, // fewer than 12: the last 12
      {"taylor 15", "Taylor 04", 12, "Taylor 15"},
      {"zzz", "Taylor 04", 12, "Taylor 15"}, // beyond the last: the last recipient
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rig rig;
    locate_file(rig);
    rig.keys.type(c.text);
    EXPECT_FALSE(rig.run(1));
    EXPECT_EQ(rig.name_at(1), c.first);
    EXPECT_EQ(rig.bar(), c.bar);
    EXPECT_EQ(rig.name_at(c.bar), c.highlighted);
  }
}

TEST(RecipientListLocate, OtherKeyClearsTheText) {
  Rig rig;
  locate_file(rig);
  rig.keys.type("ta");
  rig.keys.pause();
  rig.keys.glance([](const Screen& s) { EXPECT_EQ(name_of(s, 1), "Taylor 01"); });
  rig.keys.key(key::PgDn);
  EXPECT_FALSE(rig.run(1));
  EXPECT_EQ(rig.win(6, 23, 18), std::string(18, ' '));
  EXPECT_EQ(rig.name_at(1), "Taylor 04");
  EXPECT_EQ(rig.bar(), 1);
}

TEST(RecipientListLocate, FewerRecipientsThanAPage) {
  Rig rig;
  for (const char* n : {"Able", "Baker", "Cole", "Dunn"})
    rig.add(n);
  rig.keys.type("c");
  EXPECT_FALSE(rig.run(1));
  EXPECT_EQ(rig.name_at(1), "Able");
  EXPECT_EQ(rig.bar(), 3);
}

// ---- marking and the batch ----

namespace {
// Record-number order differs from name order: Delta 1, Alpha 2, Charlie 3,
// Bravo 4, Echo 5; on the screen Alpha, Bravo, Charlie, Delta, Echo.
void batch_file(Rig& rig) {
  for (const char* n : {"Delta", "Alpha", "Charlie", "Bravo", "Echo"})
    rig.add(n);
}
} // namespace

TEST(RecipientListBatch, MarkedInRecordNumberOrderWithCopies) {
  Rig rig;
  batch_file(rig);
  rig.keys.keys({key::F(5), key::F(5), key::F(5), key::ShiftF(5)});
  rig.keys.type("3");
  rig.keys.key(key::Enter);
  rig.keys.glance([](const Screen& s) {
    EXPECT_EQ(win_of(s, 4, 16, 7), "      4");
    EXPECT_EQ(win_of(s, 5, 16, 7), "      6");
    EXPECT_EQ(win_of(s, 8, 3, 1)[0], '\x10');
    EXPECT_EQ(win_of(s, 9, 3, 1)[0], '\x10');
    EXPECT_EQ(win_of(s, 10, 3, 1)[0], '\x10');
    EXPECT_EQ(win_of(s, 11, 3, 1), "#");
    EXPECT_EQ(win_of(s, 12, 3, 1), " ");
  });
  rig.keys.key(key::Enter);
  EXPECT_FALSE(rig.run(2));
  struct Want {
    int32_t num;
    const char* name;
    const char* marked;
    const char* airbills;
  };
  const Want want[] = {
      {1, "Delta", "      4", "      6"},   {1, "Delta", "      4", "      5"},
      {1, "Delta", "      4", "      4"},   {2, "Alpha", "      3", "      3"},
      {3, "Charlie", "      2", "      2"}, {4, "Bravo", "      1", "      1"},
  };
  ASSERT_EQ(rig.calls.size(), std::size(want));
  for (size_t i = 0; i < rig.calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rig.calls[i].request, 2);
    EXPECT_EQ(rig.calls[i].rec_num, want[i].num);
    EXPECT_EQ(rig.calls[i].name, want[i].name);
    EXPECT_EQ(rig.calls[i].marked, want[i].marked);
    EXPECT_EQ(rig.calls[i].airbills, want[i].airbills);
  }
  // Counters at 0, marks emptied, first page with the bar on row 1.
  EXPECT_EQ(rig.win(4, 16, 7), "      0");
  EXPECT_EQ(rig.win(5, 16, 7), "      0");
  for (int r = 1; r <= 5; ++r)
    EXPECT_EQ(rig.mark_at(r), ' ');
  EXPECT_EQ(rig.name_at(1), "Alpha");
  EXPECT_EQ(rig.bar(), 1);
}

TEST(RecipientListBatch, CopiesWindow) {
  struct Case {
    const char* what;
    bool mark_first;              // F5 on Alpha first (then Up back to it)
    std::vector<int> copies_keys; // typed in the copies window
    char mark;
    const char* marked;
    const char* airbills;
  };
  const Case cases[] = {
      {"marked 1 -> 2", true, {'2', key::Enter}, '#', "      1", "      2"},
      {"unmarked, Enter with 0", false, {key::Enter}, ' ', "      0", "      0"},
      {"unmarked, 5", false, {'5', key::Enter}, '#', "      1", "      5"},
      {"marked, 0 unmarks", true, {key::CtrlHome, key::Enter}, ' ', "      0", "      0"},
      {"marked, Esc keeps it", true, {'7', key::Esc}, '\x10', "      1", "      1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    batch_file(rig);
    if (c.mark_first) rig.keys.keys({key::F(5), key::Up});
    rig.keys.key(key::ShiftF(5));
    rig.keys.glance([&c](const Screen& s) {
      // 6 x 25 at row 11, column 42, single frame; the field shows the copies.
      EXPECT_EQ(uint8_t(s.text(11, 42, 1)[0]), uint8_t(cp437::STL));
      EXPECT_EQ(uint8_t(s.text(16, 66, 1)[0]), uint8_t(cp437::SBR));
      EXPECT_EQ(s.text(13, 44, 17), "Number of Copies:");
      EXPECT_EQ(s.text(13, 62, 3), c.mark_first ? "1  " : "0  ");
      EXPECT_EQ(s.text(15, 49, 12), "Esc to Abort");
    });
    for (int k : c.copies_keys)
      rig.keys.key(k);
    EXPECT_FALSE(rig.run(2));
    EXPECT_EQ(rig.mark_at(1), c.mark);
    EXPECT_EQ(rig.win(4, 16, 7), c.marked);
    EXPECT_EQ(rig.win(5, 16, 7), c.airbills);
    EXPECT_EQ(rig.bar(), 2); // moved down one row
    EXPECT_TRUE(rig.calls.empty());
  }
}

TEST(RecipientListBatch, F5TogglesAndMarksSurviveScrolling) {
  Rig rig;
  for (int i = 1; i <= 20; ++i)
    rig.add(nn("R", i));
  rig.keys.keys({key::F(5), key::Up, key::F(5), key::F(5)}); // R 01 off again, R 02 on
  rig.keys.keys({key::PgDn, key::CtrlPgUp});
  // F5 keeps the locate text (only the other keys clear it).
  rig.keys.type("r 05");
  rig.keys.pause();
  rig.keys.key(key::F(5));
  rig.keys.glance([](const Screen& s) {
    EXPECT_EQ(win_of(s, 6, 23, 5), "r 05 ");
    EXPECT_EQ(win_of(s, 8, 3, 1)[0], '\x10');
  });
  rig.keys.key(key::CtrlPgUp);
  EXPECT_FALSE(rig.run(3));
  EXPECT_EQ(rig.win(6, 23, 5), "     ");
  EXPECT_EQ(rig.mark_at(5), '\x10');
  EXPECT_EQ(rig.mark_at(1), ' ');
  EXPECT_EQ(rig.mark_at(2), '\x10');
  EXPECT_EQ(rig.win(4, 16, 7), "      2");
  EXPECT_EQ(rig.win(5, 16, 7), "      2");
}

TEST(RecipientListBatch, EnterWithoutMarksChoosesTheHighlighted) {
  Rig rig;
  batch_file(rig);
  rig.keys.keys({key::Down, key::Enter, key::Ins, key::Del});
  EXPECT_FALSE(rig.run(3));
  ASSERT_EQ(rig.calls.size(), 1u); // Ins and Del are off while printing
  EXPECT_EQ(rig.calls[0].name, "Bravo");
  EXPECT_EQ(rig.calls[0].request, 2);
  EXPECT_EQ(rig.bar(), 2);
}

TEST(RecipientListBatch, EmptyFileInPrintingModes) {
  for (int mode : {2, 3}) {
    Rig rig;
    rig.keys.keys({key::Enter, 'a', key::Ins, key::F(5), key::Esc});
    EXPECT_TRUE(rig.run(mode));
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_EQ(rig.app->db.fed_to.records(), 0);
  }
}

// ---- maintaining ----

namespace {
// A stand-in for the recipient form: deletes on request 3, saves a name on
// request 5 when `save_as` is set, else leaves like Esc (request 5 -> 1).
void fake_form(Rig& rig, std::string save_as = "") {
  rig.act = [save_as](App& a) {
    KeyedFile& f = a.db.fed_to;
    if (a.FORM_REQUEST == 3) {
      f.del();
      a.FORM_REQUEST = 0;
    } else if (a.FORM_REQUEST == 5 && !save_as.empty()) {
      set(a.db.REC.R_NAME, save_as);
      f.put(&a.db.REC);
      a.FORM_REQUEST = 0;
    } else if (a.FORM_REQUEST == 5) {
      a.FORM_REQUEST = 1;
    }
  };
}
} // namespace

TEST(RecipientListMaintain, DeletingTheOnlyRecipientThenCancellingEndsTheVisit) {
  Rig rig;
  rig.add("Only One");
  fake_form(rig);
  rig.keys.key(key::Del);
  rig.keys.glance([](const Screen& s) { EXPECT_EQ(name_of(s, 1), ""); });
  rig.keys.key('x'); // any key on the empty list starts an insertion
  EXPECT_TRUE(rig.run(1));
  ASSERT_EQ(rig.calls.size(), 2u);
  EXPECT_EQ(rig.calls[0].request, 3);
  EXPECT_EQ(rig.calls[1].request, 5);
  EXPECT_EQ(rig.calls[1].rec_num, 1); // the highest number was deleted: reused
  EXPECT_EQ(rig.app->db.fed_to.records(), 0);
}

TEST(RecipientListMaintain, InsertSavedOrCancelled) {
  for (bool save : {true, false}) {
    SCOPED_TRACE(save);
    Rig rig;
    rig.add("Able", "", 7);
    rig.add("Cole", "", 3);
    rig.add("Dunn", "", 9);
    fake_form(rig, save ? "Baker" : "");
    rig.keys.keys({key::Down, key::Down, key::Ins});
    EXPECT_FALSE(rig.run(1));
    ASSERT_EQ(rig.calls.size(), 1u);
    EXPECT_EQ(rig.calls[0].request, 5);
    EXPECT_EQ(rig.calls[0].rec_num, 10); // the highest recipient number + 1
    EXPECT_EQ(rig.app->db.fed_to.records(), save ? 4 : 3);
    EXPECT_EQ(rig.name_at(1), save ? "Baker" : "Able");
    EXPECT_EQ(rig.name_at(2), "Cole");
  }
}

TEST(RecipientListMaintain, DeleteKeepsTheRowNumber) {
  Rig rig;
  for (int i = 1; i <= 14; ++i)
    rig.add(nn("R", i));
  fake_form(rig);
  rig.keys.keys({key::Down, key::Down, key::Del});
  EXPECT_FALSE(rig.run(1));
  EXPECT_EQ(rig.name_at(1), "R 01");
  EXPECT_EQ(rig.name_at(3), "R 04");
  EXPECT_EQ(rig.name_at(12), "R 13");
  EXPECT_EQ(rig.bar(), 3);
}

TEST(RecipientListMaintain, ChangeRebuildsFromTheRecipient) {
  Rig rig;
  for (int i = 1; i <= 20; ++i)
    rig.add(nn("R", i));
  rig.act = [](App& a) {
    if (a.FORM_REQUEST != 2) return;
    set(a.db.REC.R_NAME, "R 15x");
    a.db.fed_to.put(&a.db.REC);
    a.FORM_REQUEST = 0;
  };
  rig.keys.keys({key::Down, key::Enter});
  EXPECT_FALSE(rig.run(1));
  EXPECT_EQ(rig.name_at(1), "R 15x");
  EXPECT_EQ(rig.name_at(2), "R 16");
  EXPECT_EQ(rig.bar(), 1);
}

// ---- choose-and-return ----

TEST(RecipientListChoose, LeftoverChooseRequestNoLongerClosesTheList) {
  // A 4 left behind by an earlier choose-and-return list: the entry
  // procedure clears it, so Enter changes the recipient instead of leaving.
  Rig rig;
  rig.add("Able");
  rig.app->FORM_REQUEST = 4;
  rig.keys.key(key::Enter);
  // Still open (the list or the form it called waits for a key), and the
  // recipient was handed on for a change.
  EXPECT_FALSE(rig.run_proc(RECP_LIST));
  EXPECT_EQ(rig.app->FORM_REQUEST, 2);
}

TEST(RecipientListChoose, ChooseAndReturnStartsAtTheBufferAndLeavesOnEnter) {
  Rig rig;
  for (int i = 1; i <= 20; ++i)
    rig.add(nn("R", i));
  rig.app->db.fed_to.get(15, &rig.app->db.REC);
  rig.app->FORM_REQUEST = 4;
  rig.keys.glance([](const Screen& s) { EXPECT_EQ(name_of(s, 1), "R 15"); });
  rig.keys.keys({key::Down, key::Enter});
  EXPECT_TRUE(rig.run(1));
  EXPECT_TRUE(rig.calls.empty());
  EXPECT_EQ(rig.app->FORM_REQUEST, 0);
  EXPECT_EQ(pic::rtrim(pic::get(rig.app->db.REC.R_NAME, 18)), "R 16");
}

TEST(RecipientListChoose, EscAndCtrlEscLeave) {
  for (int k : {key::Esc, key::CtrlEsc}) {
    Rig rig;
    rig.add("Able");
    rig.keys.type("ab");
    rig.keys.key(k);
    EXPECT_TRUE(rig.run(2));
    EXPECT_TRUE(rig.calls.empty());
  }
}

// ---- what a crash or a damaged disk leaves behind ----

// A station that ended with a new recipient's form open left its placeholder
// (number only). The next list clears it; one that a running station holds
// (being filled in now) stays.
TEST(RecipientListLeftovers, PlaceholdersOfEndedStationsGo) {
  Rig rig;
  rig.add("Able", "", 1);
  rig.add("", "", 2); // left by a crash
  rig.add("", "", 3); // being filled in by another station
  rig.add("Cole", "", 4);
  const std::string dir = rig.dir.str();
  Child other([&](Child& c) -> int {
    Files station(dir);
    station.db.fed_to.open();
    RecRecord r;
    station.db.fed_to.hold_get(3, &r);
    c.tell(station.err.failed() ? 'x' : 'h');
    c.next();
    _exit(0); // ends without letting go
  });
  ASSERT_TRUE(other.expect('h', -1));
  rig.keys.glance([](const Screen& s) {
    EXPECT_EQ(name_of(s, 1), "");
    EXPECT_EQ(name_of(s, 2), "Able");
    EXPECT_EQ(name_of(s, 3), "Cole");
  });
  rig.keys.key(key::Esc);
  EXPECT_TRUE(rig.run(1));
  other.send('q');
  other.wait();
  RecRecord r;
  rig.app->db.fed_to.get(2, &r);
  EXPECT_EQ(rig.pf.err.code, err::RecordNotFound) << "the crash's placeholder is gone";
  rig.app->db.fed_to.get(3, &r);
  EXPECT_FALSE(rig.pf.err.failed()) << "the one being filled in stays";
  EXPECT_EQ(rig.app->db.fed_to.records(), 3);
}

// A new recipient's placeholder is held from the moment it is added, so that
// a station clearing leftovers never takes it.
TEST(RecipientListLeftovers, NewPlaceholderIsHeldWhileItsFormIsOpen) {
  Rig rig;
  rig.add("Able", "", 1);
  const std::string dir = rig.dir.str();
  int held = -1;
  rig.act = [&](App& a) {
    const int32_t recno = a.db.fed_to.recno();
    const std::string seen = in_child([&] {
      Files other(dir);
      other.db.fed_to.open();
      return std::string(other.db.fed_to.held_elsewhere(recno) ? "y" : "n");
    });
    held = seen == "y";
  };
  rig.keys.keys({key::Ins, key::Esc});
  EXPECT_TRUE(rig.run(1));
  EXPECT_EQ(held, 1);
  EXPECT_EQ(rig.app->db.fed_to.records(), 1); // left unsaved: gone again
}

// One recipient whose stored image cannot be read: the list says which, and
// shows every other recipient; the damaged one stays on disk as it was.
TEST(RecipientListLeftovers, DamagedRecipientIsSkippedWithAMessage) {
  Rig rig;
  rig.add("Able", "", 1);
  rig.add("Baker", "", 2);
  rig.add("Cole", "", 3);
  ASSERT_EQ(sqlite_file::exec(rig.dir.file("FED_TO.DAT"),
                              "UPDATE records SET image = substr(image, 1, 20) WHERE recno = 2"),
            "");
  std::string message;
  rig.keys.glance([&](const Screen& s) { message = stop_message(s); });
  rig.keys.key(key::Enter); // continue
  rig.keys.glance([](const Screen& s) {
    EXPECT_EQ(name_of(s, 1), "Able");
    EXPECT_EQ(name_of(s, 2), "Cole");
    EXPECT_EQ(name_of(s, 3), "");
  });
  rig.keys.keys({key::End, key::Home, key::Esc}); // told once only
  EXPECT_TRUE(rig.run(1));
  EXPECT_EQ(message, "Fed_to: record 2 is damaged; skipped");
  EXPECT_EQ(rig.app->db.fed_to.records(), 3);
}

// A new recipient on a full disk: said, nothing added, the list goes on; the
// next insertion once there is space works.
TEST(RecipientListLeftovers, InsertOnAFullDisk) {
  Rig rig;
  rig.add("Able", "", 1);
  fake_form(rig, "Baker");
  std::string message;
  rig.keys.key(key::Ins);
  rig.keys.glance([&](const Screen& s) { message = stop_message(s); });
  rig.keys.key(key::Enter);
  rig.keys.glance([&](const Screen& s) {
    EXPECT_EQ(name_of(s, 1), "Able");
    rig.pf.files.set_write_fault({});
  });
  rig.keys.key(key::Ins);
  rig.pf.files.set_write_fault({WriteFault::DiskFull, 0});
  EXPECT_FALSE(rig.run(1));
  EXPECT_EQ(message, "Fed_to: DISK FULL");
  ASSERT_EQ(rig.calls.size(), 1u) << "the form opened only once there was space";
  EXPECT_EQ(rig.app->db.fed_to.records(), 2);
  EXPECT_EQ(rig.name_at(1), "Baker"); // the page starts at the new recipient
}

// ---- find ----

namespace {

// Thirty recipients, "Name 01" to "Name 30" in name order, each with its
// address, phone and account of its own; `change` gives one of them the
// field a case looks for.
struct FindRig : Rig {
  FindRig(const std::function<void(int, RecRecord&)>& change = {}) {
    for (int i = 1; i <= 30; ++i) {
      RecRecord r = recipient(i, nn("Name", i), nn("Company", i));
      set(r.R_DEPT, "D" + std::to_string(i));
      set(r.R_STREET, std::to_string(i) + " Main Street");
      set(r.R_CITY, nn("Town", i));
      set(r.R_STATE, "OH");
      set(r.R_ZIP, "4" + std::to_string(1000 + i));
      set(r.R_PHONE, "614 555-" + std::to_string(1000 + i));
      set(r.PAYMENT, "Third party");
      set(r.PAYMENT_LINE, "ACCT" + std::to_string(5000 + i));
      if (change) change(i, r);
      app->db.fed_to.add(&r);
    }
  }
  // F3, the text, Enter.
  void find(const std::string& text) {
    keys.key(key::F(3));
    keys.type(text);
    keys.key(key::Enter);
  }
  // The highlighted recipient and the note on the locate row, as seen now.
  void look(std::string& found, std::string& note) {
    keys.glance([&found, &note](const Screen& s) {
      int row = 0;
      for (int r = 1; r <= 12; ++r)
        if (s.attr_at(kWinRow + 7 + r - 1, kWinCol + 9) == attr_of(0, 7)) row = r;
      found = row ? name_of(s, row) : "";
      note = pic::rtrim(win_of(s, 6, 42, 9));
    });
  }
};

} // namespace

// Each field a find looks at, case ignored; the page starts with the
// recipient found; what no recipient holds beeps and says so, the page as
// it was; a card number is no account.
TEST(RecipientListFind, EachFieldCaseIgnoredAndNotFound) {
  struct Case {
    const char* what;
    std::function<void(RecRecord&)> give; // to Name 17
    const char* typed;
    const char* found; // "" for none
  } cases[] = {
      {"name", [](RecRecord& r) { set(r.R_NAME, "Name 17 Kowalski"); }, "kowal", "Name 17 Kowalski"},
      {"company", [](RecRecord& r) { set(r.R_COMPANY, "Springfield Bakery"); }, "SPRINGFIELD bak", "Name 17"},
      {"department", [](RecRecord& r) { set(r.R_DEPT, "XRAY"); }, "xray", "Name 17"},
      {"street", [](RecRecord& r) { set(r.R_STREET, "77 Sunset Boulevard"); }, "sunset b", "Name 17"},
      {"city", [](RecRecord& r) { set(r.R_CITY, "Springfield"); }, "springf", "Name 17"},
      {"state", [](RecRecord& r) { set(r.R_STATE, "VT"); }, "vt", "Name 17"},
      {"ZIP", [](RecRecord& r) { set(r.R_ZIP, "05401-1234"); }, "05401", "Name 17"},
      {"phone", [](RecRecord& r) { set(r.R_PHONE, "802 555-9876"); }, "555-98", "Name 17"},
      {"account", [](RecRecord& r) { set(r.PAYMENT_LINE, "FX-ACCT-9A"); }, "fx-acct", "Name 17"},
      {"card number",
       [](RecRecord& r) {
         set(r.PAYMENT, "Credit card");
         set(r.PAYMENT_LINE, "4111222233334444");
       },
       "22223333", ""},
      {"nothing holds it", [](RecRecord&) {}, "zanzibar", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FindRig rig([&](int i, RecRecord& r) {
      if (i == 17) c.give(r);
    });
    rig.keys.key(key::Down); // the bar on Name 02
    rig.find(c.typed);
    std::string found, note, first;
    int beeps = -1;
    rig.look(found, note);
    rig.keys.glance([&](const Screen& s) {
      first = name_of(s, 1);
      beeps = rig.keys.beeps;
    });
    EXPECT_FALSE(rig.run(1));
    if (*c.found) {
      EXPECT_EQ(found, c.found);
      EXPECT_EQ(first, c.found) << "the page starts with it";
      EXPECT_EQ(note, "");
      EXPECT_EQ(beeps, 0);
    } else {
      EXPECT_EQ(found, "Name 02") << "the bar stays";
      EXPECT_EQ(first, "Name 01") << "the page stays";
      EXPECT_EQ(note, "Not found");
      EXPECT_EQ(beeps, 1);
    }
    EXPECT_EQ(rig.win(6, 14, 27), "Find   : " + pic::fixed(c.typed, 18));
  }
}

// F3 again and Shift-F3 find the next in the list's order, going round at
// the end; near the end the last page shows with the bar on the one found;
// the only one found from itself is itself; a key that the list acts on
// gives the locate row back, and F3 then asks again with the last text.
TEST(RecipientListFind, NextAndRoundTheEnd) {
  FindRig rig([](int i, RecRecord& r) {
    if (i == 5 || i == 22 || i == 28) set(r.R_CITY, "Springfield");
  });
  std::vector<std::string> found(6), note(6);
  rig.find("springfield");
  rig.look(found[0], note[0]); // Name 05, page from it
  rig.keys.key(key::F(3));
  rig.look(found[1], note[1]); // Name 22
  rig.keys.key(key::ShiftF(3));
  rig.look(found[2], note[2]); // Name 28: the last page
  std::vector<std::string> last_page;
  rig.keys.glance([&](const Screen& s) {
    for (int r = 1; r <= 12; ++r)
      last_page.push_back(name_of(s, r));
  });
  rig.keys.key(key::F(3));
  rig.look(found[3], note[3]); // round the end: Name 05
  std::string row_after_other_key;
  rig.keys.key(key::CtrlPgDn);
  rig.keys.glance([&](const Screen& s) { row_after_other_key = pic::rtrim(win_of(s, 6, 14, 27)); });
  std::string asked;
  rig.keys.key(key::F(3));
  rig.keys.glance([&](const Screen& s) { asked = s.text(kWinRow + 5, kWinCol + 22, 18); });
  rig.keys.key(key::Enter); // the last text again, from Name 30
  rig.look(found[4], note[4]);
  EXPECT_FALSE(rig.run(1));
  EXPECT_EQ(found[0], "Name 05");
  EXPECT_EQ(found[1], "Name 22");
  EXPECT_EQ(found[2], "Name 28");
  EXPECT_EQ(last_page.front(), "Name 19");
  EXPECT_EQ(last_page.back(), "Name 30");
  EXPECT_EQ(found[3], "Name 05");
  EXPECT_EQ(row_after_other_key, "Locate :");
  EXPECT_EQ(asked, pic::fixed("springfield", 18));
  EXPECT_EQ(found[4], "Name 05");
  EXPECT_EQ(rig.keys.beeps, 0);

  FindRig one([](int i, RecRecord& r) {
    if (i == 3) set(r.R_STREET, "1 Lonely Lane");
  });
  std::string self, self_note;
  one.find("lonely");
  one.keys.key(key::F(3));
  one.look(self, self_note);
  EXPECT_FALSE(one.run(1));
  EXPECT_EQ(self, "Name 03");
  EXPECT_EQ(self_note, "");
}

// Esc leaves the question: nothing found, nothing beeps, the locate row
// again; a find by company order follows that order.
TEST(RecipientListFind, EscLeavesTheQuestionAndCompanyOrder) {
  FindRig rig;
  std::string found, note, row;
  rig.keys.key(key::F(3));
  rig.keys.type("Name 2");
  rig.keys.key(key::Esc);
  rig.look(found, note);
  rig.keys.glance([&](const Screen& s) { row = pic::rtrim(win_of(s, 6, 14, 27)); });
  EXPECT_FALSE(rig.run(1));
  EXPECT_EQ(found, "Name 01");
  EXPECT_EQ(row, "Locate :");
  EXPECT_EQ(rig.keys.beeps, 0);

  // By company, Company 30 comes first: its recipient holds "Name 3" too
  // but the find goes on from the highlighted one in company order.
  FindRig by_company([](int i, RecRecord& r) { set(r.R_COMPANY, nn("Company", 31 - i)); });
  by_company.sort_by("Company");
  by_company.find("Name 2");
  by_company.look(found, note);
  EXPECT_FALSE(by_company.run(1));
  EXPECT_EQ(found, "Name 29") << "Company 02 is the first after Company 01 that holds it";
}

// A damaged record is passed over (and told once); the find goes on to the
// next recipient that holds the text.
TEST(RecipientListFind, DamagedRecordPassedOver) {
  FindRig rig([](int i, RecRecord& r) {
    if (i == 20 || i == 25) set(r.R_CITY, "Springfield");
  });
  // One byte of the sealed image changed: it no longer opens.
  ASSERT_EQ(sqlite_file::exec(rig.dir.file("FED_TO.DAT"),
                              "UPDATE records SET image = substr(image, 1, 40) || CASE substr(image, 41, 1) "
                              "WHEN x'00' THEN x'01' ELSE x'00' END || substr(image, 42) WHERE recno = 20"),
            "");
  std::string message, found, note;
  rig.find("springfield");
  rig.keys.glance([&](const Screen& s) { message = stop_message(s); });
  rig.keys.key(key::Enter);
  rig.look(found, note);
  EXPECT_FALSE(rig.run(1));
  EXPECT_EQ(message, "Fed_to: record 20 is damaged; skipped");
  EXPECT_EQ(found, "Name 25");
}

namespace {

// The printing lists' screen, cell by cell: the list rows on screen rows 9
// to 20, the name at column 19, the bar from column 16 to 65; the locate row
// is screen row 7, its label at column 28, its text at 37, the note at 56.
constexpr int kFirstRow = 9, kNameCol = 19, kBarFrom = 16, kBarTo = 65;
constexpr int kLocateRow = 7, kLabelCol = 28, kTextCol = 37, kNoteCol = 56;

struct Seen {
  std::vector<std::string> names; // the 12 rows
  std::vector<int> bar_rows;      // screen rows in the bar's colour, all 50 columns
  std::string label, text, note, marked;
  char mark_on_17 = 0; // the mark column of the row that shows Name 17
  int beeps = -1;
};

void see(const Screen& s, int beeps, Seen& out) {
  out = Seen{};
  for (int row = kFirstRow; row < kFirstRow + 12; ++row) {
    out.names.push_back(pic::rtrim(s.text(row, kNameCol, 18)));
    if (out.names.back() == "Name 17") out.mark_on_17 = s.text(row, kNameCol - 2, 1)[0];
    bool all = s.attr_at(row, kBarFrom - 1) != attr_of(0, 7) && s.attr_at(row, kBarTo + 1) != attr_of(0, 7);
    for (int col = kBarFrom; col <= kBarTo; ++col)
      all = all && s.attr_at(row, col) == attr_of(0, 7);
    if (all) out.bar_rows.push_back(row);
  }
  out.label = s.text(kLocateRow, kLabelCol, 8);
  out.text = pic::rtrim(s.text(kLocateRow, kTextCol, 18));
  out.note = pic::rtrim(s.text(kLocateRow, kNoteCol, 9));
  out.marked = s.text(kWinRow + 3, kWinCol + 15, 7);
  out.beeps = beeps;
}

// Names from "Name <from>", `count` of them.
std::vector<std::string> names_from(int from, int count = 12) {
  std::vector<std::string> v;
  for (int i = from; i < from + count; ++i)
    v.push_back(nn("Name", i));
  return v;
}

} // namespace

// The two lists that print, opened as the menus open them: F1 names F3 in
// their help and the key line names it; F3 finds by the city (not the sort
// key) and starts the page with the recipient found, Shift-F3 finds the next
// on the last page, F3 again goes round the end; the one found is the one F5
// marks; after another key F3 asks again, and a text that no recipient holds
// beeps and says so, the page and the bar as they were.
TEST(RecipientListFind, ThePrintingListsFindAsTheyOpen) {
  const struct Case {
    const char* what;
    void (*entry)(App&);
  } cases[] = {{"Federal Express airbills", FED_LIST}, {"Express Mail labels", EXP_LIST}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FindRig rig([](int i, RecRecord& r) {
      if (i == 17 || i == 26) set(r.R_CITY, "Springfield");
    });
    std::string help, keys1;
    rig.keys.key(key::F(1));
    rig.keys.probe([&](const Screen& s) {
      for (int r = 1; r <= 25; ++r)
        help += s.text(r, 1, 80) + "\n";
    });
    rig.keys.key(key::Esc);
    rig.keys.glance([&](const Screen& s) { keys1 = s.text(kWinRow + 20, kWinCol + 3, 46); });
    std::vector<Seen> seen(7);
    auto look = [&rig](Seen& out) {
      rig.keys.glance([&rig, &out](const Screen& s) { see(s, rig.keys.beeps, out); });
    };
    rig.keys.key(key::Down); // the bar on Name 02
    look(seen[0]);
    rig.find("springf");
    look(seen[1]);
    rig.keys.key(key::ShiftF(3));
    look(seen[2]);
    rig.keys.key(key::F(3));
    look(seen[3]);
    rig.keys.key(key::F(5));
    look(seen[4]);
    rig.keys.key(key::Home);
    look(seen[5]);
    rig.keys.key(key::F(3));
    rig.keys.key(key::CtrlHome); // the text offered goes
    rig.keys.type("zanzibar");
    rig.keys.key(key::Enter);
    look(seen[6]);
    EXPECT_FALSE(rig.run_proc(c.entry));

    EXPECT_NE(help.find("F3            find a recipient by a text in its name,"), std::string::npos) << help;
    EXPECT_NE(help.find("F3 again or Shift-F3 finds the next"), std::string::npos) << help;
    EXPECT_EQ(keys1, pic::centre("F1 \x18\x19 PgUp PgDn ^PgUp ^PgDn F3", 46));

    const struct Want {
      const char* step;
      int first;   // the name on row 9
      int bar_row; // the screen row of the bar
      const char* label;
      const char* text;
      const char* note;
      const char* marked;
      char mark_on_17;
      int beeps;
    } want[] = {
        {"Down", 1, 10, "Locate :", "", "", "      0", 0, 0},
        {"F3 springf", 17, 9, "Find   :", "springf", "", "      0", ' ', 0},
        {"Shift-F3: the last page", 19, 16, "Find   :", "springf", "", "      0", 0, 0},
        {"F3 again: round the end", 17, 9, "Find   :", "springf", "", "      0", ' ', 0},
        {"F5 marks the one found", 17, 10, "Locate :", "", "", "      1", '\x10', 0},
        {"Home", 17, 9, "Locate :", "", "", "      1", '\x10', 0},
        {"F3 zanzibar: not found", 17, 9, "Find   :", "zanzibar", "Not found", "      1", '\x10', 1},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
      const Want& w = want[i];
      const Seen& s = seen[i];
      SCOPED_TRACE(w.step);
      EXPECT_EQ(s.names, names_from(w.first));
      EXPECT_EQ(s.bar_rows, std::vector<int>{w.bar_row});
      EXPECT_EQ(s.label, w.label);
      EXPECT_EQ(s.text, w.text);
      EXPECT_EQ(s.note, w.note);
      EXPECT_EQ(s.marked, w.marked);
      EXPECT_EQ(s.mark_on_17, w.mark_on_17);
      EXPECT_EQ(s.beeps, w.beeps);
    }
  }
}

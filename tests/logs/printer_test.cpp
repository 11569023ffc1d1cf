// Printer selection: the list of definitions on its two pages, the choice
// that sets the two printer codes of the options (and starts the next
// airbill), leaving without a choice, an empty printer file.
#include "fixtures/print_fixture.h"
#include "fixtures/screens.h"
#include "labels/labels.h"
#include "logs/logs.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/ui/help.h"
#include "platform/ui/stop_box.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The window's list rows are screen rows 5 to 19: the number at column 23,
// the name at 29, the bar from column 22 to 59.
constexpr int kFirstRow = 5;
std::string name_at(const Screen& s, int row) { return pic::rtrim(s.text(kFirstRow + row - 1, 29, 30)); }
int bar_row(const Screen& s) {
  for (int r = 1; r <= 15; ++r)
    if (s.attr_at(kFirstRow + r - 1, 22) == attr_of(0, 7)) return r;
  return 0;
}
std::string two_digits(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

PriRecord printer(int number, const std::string& name, const std::string& slot1 = "",
                  const std::string& slot8 = "") {
  PriRecord p = printer_definition(number, name, slot1, slot8);
  set(p.CODES[1], "27,77,"); // a slot the program does not use
  return p;
}

struct PrinterTest : ::testing::Test {
  PrintDesk d;
  ScriptConsole& keys = d.h.keys;

  void add(const PriRecord& p) {
    d.db.printctl.add(&p);
    ASSERT_FALSE(d.h.pf.err.failed()) << d.h.pf.err.text;
  }
  // Printers "Printer 01" .. "Printer n", numbered so, added last first so
  // that name order is not record order; slot 1 holds i + 64 (a letter).
  void add_printers(int n) {
    for (int i = n; i >= 1; --i)
      add(printer(i, "Printer " + two_digits(i), std::to_string(64 + i) + ",", "18,"));
  }
  bool run() { return d.h.run(SEL_PRINTER); }
  std::string code_10cpi() { return pic::get(d.stored_options().CODE_10CPI, 10); }
  std::string code_uncomp() { return pic::get(d.stored_options().CODE_UNCOMP, 10); }
};

TEST_F(PrinterTest, TheWindowAndSixteenDefinitionsOnTwoPages) {
  add_printers(16);
  std::vector<std::string> first, last, back;
  int bar_first = 0, bar_last = 0;
  Screen shown;
  auto rows = [](const Screen& s) {
    std::vector<std::string> v;
    for (int r = 1; r <= 15; ++r)
      v.push_back(name_at(s, r));
    return v;
  };
  keys.probe([&](const Screen& s) {
    shown = s;
    first = rows(s);
    bar_first = bar_row(s);
  });
  keys.key(key::CtrlPgDn);
  keys.probe([&](const Screen& s) {
    last = rows(s);
    bar_last = bar_row(s);
  });
  keys.key(key::CtrlPgUp);
  keys.probe([&](const Screen& s) { back = rows(s); });
  keys.key(key::Esc);
  ASSERT_TRUE(run());

  std::vector<std::string> want_first, want_last;
  for (int i = 1; i <= 15; ++i) {
    want_first.push_back("Printer " + two_digits(i));
    want_last.push_back("Printer " + two_digits(i + 1));
  }
  EXPECT_EQ(want_first, first);
  EXPECT_EQ(1, bar_first);
  EXPECT_EQ(want_last, last); // Ctrl-PgDn: 2 to 16, the last one highlighted
  EXPECT_EQ(15, bar_last);
  EXPECT_EQ(want_first, back);

  EXPECT_EQ("   1", shown.text(5, 23, 4));
  EXPECT_EQ(attr_of(7, 1), shown.attr_at(6, 23));
  EXPECT_EQ("Select a Printer", shown.text(3, 33, 16));
  EXPECT_EQ(attr_of(14, 1), shown.attr_at(3, 33));
  EXPECT_EQ("F1 \x18\x19 PgUp PgDn Home End Enter Esc", shown.text(21, 24, 34));
  EXPECT_EQ(attr_of(13, 1), shown.attr_at(21, 24));
  EXPECT_EQ(std::string(1, cp437::DTL) + std::string(38, cp437::DH) + cp437::DTR, shown.text(2, 21, 40));
  EXPECT_EQ(attr_of(15, 1), shown.attr_at(2, 21));
  EXPECT_EQ(std::string(1, cp437::DVSR) + std::string(38, cp437::SH) + cp437::DVSL, shown.text(4, 21, 40));
  EXPECT_EQ(attr_of(8, 0), shown.attr_at(3, 61));  // the shadow band on the right
  EXPECT_EQ(attr_of(8, 0), shown.attr_at(23, 30)); // and below
}

TEST_F(PrinterTest, PagingMovesByFifteenAndByOne) {
  add_printers(40);
  struct Step {
    std::vector<int> keys;
    int top, bar;
  };
  const Step steps[] = {
      {{key::PgDn}, 16, 1},
      {{key::PgDn, key::PgDn}, 26, 1}, // the last page is full: 26 to 40
      {{key::End, key::Down}, 26, 15}, // nothing after the last
      {{key::PgUp}, 11, 15},
      {{key::Home, key::Up}, 10, 1},
      {{key::End, key::Down}, 11, 15},
      {{key::Ins, key::Del, key::CtrlEnter}, 11, 15}, // change nothing
  };
  std::vector<std::string> seen;
  for (const Step& st : steps) {
    for (int k : st.keys)
      keys.key(k);
    keys.probe(
        [&seen](const Screen& s) { seen.push_back(name_at(s, 1) + " " + std::to_string(bar_row(s))); });
  }
  keys.key(key::Esc);
  ASSERT_TRUE(run());
  ASSERT_EQ(std::size(steps), seen.size());
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ("Printer " + two_digits(steps[i].top) + " " + std::to_string(steps[i].bar), seen[i])
        << "step " << i;
  EXPECT_EQ(request::kChoose, d.app.FORM_REQUEST);
}

TEST_F(PrinterTest, EnterSetsTheTwoCodesAndNothingElse) {
  add_printers(5);
  add(printer(9, "Oki", "<27>E", "27,32,65,"));
  const CtlRecord before = d.stored_options();
  keys.keys({key::End, key::Enter}); // "Oki" comes first by name, "Printer 05" last
  ASSERT_TRUE(run());
  EXPECT_EQ(request::kDone, d.app.FORM_REQUEST);
  EXPECT_EQ(pic::fixed("E", 10), code_10cpi());
  EXPECT_EQ(pic::fixed("\x12", 10), code_uncomp());
  EXPECT_EQ("Printer 05", pic::rtrim(pic::get(d.db.PRI.NAME, 30)));

  CtlRecord after = d.stored_options();
  std::memcpy(after.CODE_10CPI, before.CODE_10CPI, 10);
  std::memcpy(after.CODE_UNCOMP, before.CODE_UNCOMP, 10);
  EXPECT_TRUE(same(after, before)) << "only the codes change";
  EXPECT_TRUE(same(d.db.CTL, d.stored_options())) << "the buffer is the record";
}

// What the options get from the code texts of slots 1 and 8.
TEST_F(PrinterTest, CodeTextsOfTheSlotsAsStored) {
  struct Case {
    const char* slot;
    std::string want; // the 10 bytes of the options field
  } cases[] = {
      {"<27>E", pic::fixed("\x1b"
                           "E",
                           10)},
      {"27,15", pic::fixed("\x1b", 10)}, // 15 has no closing mark
      {"27,32,65,", pic::fixed("\x1b"
                               "A",
                               10)},
      {"27,32,", pic::fixed("\x1b", 10)},   // a blank byte is lost
      {"", std::string(10, ' ')},           // blank: no code
      {"1234567890", std::string(10, ' ')}, // digits only: never closed
      {"283,", pic::fixed("\x1b", 10)},     // above 255: the remainder by 256
      {"99999999,", pic::fixed("\xff", 10)},
      {",,,,,,,,,,", std::string(10, '\0')}, // ten bytes 0 fill the field
      {"ABCDEFGHIJ", "ABCDEFGHIJ"},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    add(printer(int(i) + 1, "Printer " + two_digits(int(i) + 1), cases[i].slot, cases[i].slot));
  for (size_t i = 0; i < std::size(cases); ++i) {
    keys.key(key::CtrlPgUp);
    for (size_t j = 0; j < i; ++j)
      keys.key(key::Down);
    keys.key(key::Enter);
    ASSERT_TRUE(run());
    ASSERT_EQ(request::kDone, d.app.FORM_REQUEST);
    EXPECT_EQ(cases[i].want, code_10cpi()) << cases[i].slot;
    EXPECT_EQ(cases[i].want, code_uncomp()) << cases[i].slot;
  }
}

// A rewrite of the options that fails is said; the options and their
// buffer stay as the file holds them.
TEST_F(PrinterTest, ARewriteThatFailsIsSaid) {
  add_printers(2);
  const CtlRecord before = d.stored_options();
  std::string message;
  keys.key(key::Enter);
  keys.probe([&](const Screen& s) { message = stop_message(s); });
  keys.key(key::Enter);
  d.h.pf.files.set_write_fault({WriteFault::DiskFull, 0});
  ASSERT_TRUE(run());
  d.h.pf.files.set_write_fault({});
  EXPECT_EQ("Ctl: DISK FULL", message);
  EXPECT_TRUE(same(before, d.stored_options()));
  EXPECT_TRUE(same(before, d.db.CTL));
  // Nothing is left held: the next choice goes through.
  keys.key(key::Enter);
  ASSERT_TRUE(run());
  EXPECT_EQ(pic::fixed("A", 10), code_10cpi());
}

TEST_F(PrinterTest, LeavingWithoutAChoiceChangesNothing) {
  add_printers(3);
  const int leave[] = {key::Esc, key::CtrlEsc};
  for (int k : leave) {
    SCOPED_TRACE(k);
    const CtlRecord before = d.stored_options();
    d.h.pf.screen.write(10, 30, "under the window", attr_of(4, 6));
    const Screen under = d.h.pf.screen;
    keys.keys({key::Down, key::Ins, key::Del, key::CtrlEnter, k});
    ASSERT_TRUE(run());
    EXPECT_EQ(request::kChoose, d.app.FORM_REQUEST);
    EXPECT_TRUE(same(before, d.stored_options()));
    EXPECT_EQ(under.dump(), d.h.pf.screen.dump());
    for (int c = 1; c <= Screen::Cols; ++c)
      ASSERT_EQ(under.cell(10, c), d.h.pf.screen.cell(10, c)) << c;
  }
}

TEST_F(PrinterTest, AnEmptyPrinterFileClosesAtOnce) {
  const CtlRecord before = d.stored_options();
  const Screen under = d.h.pf.screen;
  ASSERT_TRUE(run()); // no key is waited for
  EXPECT_TRUE(keys.done());
  EXPECT_EQ(request::kChoose, d.app.FORM_REQUEST);
  EXPECT_TRUE(same(before, d.stored_options()));
  EXPECT_EQ(under.dump(), d.h.pf.screen.dump());
}

// The list opens again around the printer chosen before, with the one
// before it on top; the first printer starts its page itself.
TEST_F(PrinterTest, TheListOpensAroundTheLastChoice) {
  add_printers(30);
  struct Case {
    std::vector<int> choose; // keys that choose
    int top, bar;
  } cases[] = {
      {{key::PgDn, key::Down, key::Down, key::Enter}, 17, 2}, // Printer 18
      {{key::CtrlPgUp, key::Enter}, 1, 1},                    // Printer 01
      {{key::CtrlPgDn, key::Enter}, 29, 2},                   // Printer 30
  };
  for (const Case& c : cases) {
    for (int k : c.choose)
      keys.key(k);
    ASSERT_TRUE(run());
    std::string top;
    int bar = 0;
    keys.probe([&](const Screen& s) {
      top = name_at(s, 1);
      bar = bar_row(s);
    });
    keys.key(key::Esc);
    ASSERT_TRUE(run());
    EXPECT_EQ("Printer " + two_digits(c.top), top);
    EXPECT_EQ(c.bar, bar);
  }
}

// A chosen printer's codes come first in the next airbill's bytes.
TEST_F(PrinterTest, TheChosenCodesStartTheNextAirbill) {
  add(printer(1, "Wide Printer", "27,87,1,", "<27>F"));
  keys.key(key::Enter);
  ASSERT_TRUE(run());
  ASSERT_TRUE(d.h.run(FED_LABEL));
  const std::string out = d.out();
  const std::string usual = expected_stream("usa.bin");
  ASSERT_EQ(usual.size(), out.size());
  EXPECT_EQ(std::string("\r\r") + pic::fixed("\x1bW\x01", 10) + " " +
                pic::fixed("\x1b"
                           "F",
                           10),
            out.substr(0, 23));
  EXPECT_EQ(usual.substr(23), out.substr(23));
}

TEST_F(PrinterTest, F1ShowsTheListsHelp) {
  add_printers(2);
  std::string help_title;
  keys.key(key::F(1));
  keys.probe([&](const Screen& s) { help_title = s.text(6, 13, 16); });
  keys.keys({key::Esc, key::Esc});
  ASSERT_TRUE(run());
  EXPECT_EQ("SELECT A PRINTER", help_title);
  // The topic says what a number above 255 gives.
  auto lines = help::load_topic(std::string(TAGOMATIC_SOURCE_DIR) + "/help/Tagomatc.hlp", "Prin_hlp");
  ASSERT_TRUE(lines);
  std::string text;
  for (const std::string& l : *lines)
    text += l + " ";
  EXPECT_NE(std::string::npos, text.find("above 255 gives the remainder of its division by 256")) << text;
}

} // namespace

/*
 * Tests the help from the text file up to the window: loading a topic's cleaned lines, choosing
 * which file to read, and showing, scrolling and closing the window. The file tests call the
 * loader and finder directly on small files written to temporary directories. The window tests
 * first queue keys and screen probes, then call show(), which plays the queue; a probe therefore
 * sees the screen as the keys queued before it left it. A script that runs out while the window
 * still waits ends in ScriptEnd, which show() turns into false.
 */
#include "platform/ui/help.h"

#include "fixtures/harness.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
namespace fs = std::filesystem;

// The working directory, and the program's directory apart from it.
struct HelpRig : Harness {
  // A second directory, so that a test can put a different help file in each place and tell which
  // one was found.
  TempDir prog;
  HelpRig() { pf.program_dir = prog.str(); }
  // Show the help and report whether it returned before the script ran out.
  bool show(std::string_view topic) {
    try {
      show_help(pf, topic);
      // Reached only when a key closed the window; any exception other than ScriptEnd still fails
      // the test.
      return true;
    } catch (const ScriptEnd&) {
      return false;
    }
  }
};

// Screen positions of the window's parts.
constexpr int kTop = help::kRow + help::kTextRow - 1;  // first text line, screen row
// Both terms count from 1, so their sum is one too high: a window at column 10 with text at its
// column 3 has that text in screen column 12.
constexpr int kLeft = help::kCol + help::kTextCol - 1; // text column on the screen
constexpr int kRight = help::kCol + help::kCols - 1;   // right frame column
constexpr int kHint = help::kRow + help::kRows - 2;    // hint line, screen row

std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i)
    s += "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  return s;
}
} // namespace

TEST(HelpFile, FindsTopicsAndCleansLines) {
  TempDir d;
  std::string long_line(70, 'x');
  // One file holds the awkward cases together: text before any header, CR LF and plain LF endings,
  // a leading tab, a line of 70 characters, blank lines closing a section, and a last line without
  // a newline.
  d.write("h.hlp", "Notes before the first topic.\n[Main2]\r\nIn main\r\n\r\n[Other]\nfirst\n\tindented  \n" +
                       long_line + "\n\n\n[Last]  \nend");
  std::string path = (d.path / "h.hlp").string();

  auto main2 = help::load_topic(path, "Main2");
  ASSERT_TRUE(main2);
  EXPECT_EQ(*main2, (std::vector<std::string>{"In main"})); // CR dropped, blank tail dropped

  auto other = help::load_topic(path, "Other");
  ASSERT_TRUE(other);
  // The tab becomes a single blank rather than a run up to a tab stop, and the 70 characters are
  // cut to the 56 that the window shows.
  EXPECT_EQ(*other, (std::vector<std::string>{"first", " indented", std::string(56, 'x')}));

  auto last = help::load_topic(path, "Last"); // trailing blanks after the header, no final newline
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, (std::vector<std::string>{"end"}));

  EXPECT_FALSE(help::load_topic(path, "main2")); // names match exactly
  EXPECT_FALSE(help::load_topic(path, "Nope"));
  EXPECT_FALSE(help::load_topic((d.path / "missing.hlp").string(), "Main2"));
  // find_file() gives an empty path when there is no file, so the loader has to take one as "no
  // topic".
  EXPECT_FALSE(help::load_topic("", "Main2"));
}

// Found by the help-file fuzz target: a tab is a blank everywhere in a line,
// so it neither hides a header nor keeps a blank line at a section's end; nor
// does a line that shows only blanks once cut to the window.
TEST(HelpFile, BlankLinesAreThoseThatShowBlank) {
  struct Case {
    const char* why;
    std::string file;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a tab after the header", "[T]\t\nin T\n", {"in T"}},
      {"blanks and tabs after the header", "[T] \t \r\nin T\n", {"in T"}},
      {"a last line of tabs", "[T]\nin T\n\t\n", {"in T"}},
      {"a last line of blanks and tabs", "[T]\nin T\n \t  \t\r\n\n[U]\n", {"in T"}},
      {"a tab-only line inside stays", "[T]\na\n\t\nb\n", {"a", "", "b"}},
      {"a tab at the end of a text line", "[T]\na\t\n", {"a"}},
      {"a last line whose text lies past the window",
       "[T]\nin T\n" + std::string(60, '\t') + "far\n",
       {"in T"}},
  };
  TempDir d;
  for (const Case& c : cases) {
    d.write("h.hlp", c.file);
    auto got = help::load_topic((d.path / "h.hlp").string(), "T");
    // A topic that was not found shows up as a readable mismatch instead of reading an empty
    // optional.
    EXPECT_EQ(got.value_or(std::vector<std::string>{"(no topic)"}), c.lines) << c.why;
  }
}

TEST(HelpFile, LooksNextToTheProgramFirstThenInTheWorkingDirectory) {
  HelpRig rig;
  EXPECT_EQ(help::find_file(rig.pf), "");
  rig.dir.write("Tagomatc.hlp", "[T]\nfrom work\n");
  EXPECT_EQ(help::find_file(rig.pf), (rig.dir.path / "Tagomatc.hlp").string());
  rig.prog.write("Tagomatc.hlp", "[T]\nfrom program\n");
  EXPECT_EQ(help::find_file(rig.pf), (rig.prog.path / "Tagomatc.hlp").string());
  // The program's copy still exists on disk, but with no program directory set the search falls
  // back to the working directory.
  rig.pf.program_dir.clear();
  EXPECT_EQ(help::find_file(rig.pf), (rig.dir.path / "Tagomatc.hlp").string());
}

TEST(HelpFile, ShippedFileHasEveryMenuTopicWithinTheWindowWidth) {
  std::string path = std::string(TAGOMATIC_SOURCE_DIR) + "/help/Tagomatc.hlp";
  for (const char* t : {"Main2", "Edit_lis", "Print_f", "Other_m", "Quit_pro"}) {
    auto lines = help::load_topic(path, t);
    ASSERT_TRUE(lines) << t;
    EXPECT_GT(lines->size(), 3u) << t;
  }
  // Read raw, because load_topic() cuts lines to the window width and would hide one that is too
  // long. The topics loaded above already prove that the file opens, so this loop cannot pass by
  // reading nothing.
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    EXPECT_LE(line.size(), 56u) << "line " << n;
    for (unsigned char c : line)
      EXPECT_TRUE(c >= 32 && c < 127) << "line " << n;
  }
  // The key fallbacks of the main menu's help are held to the key table
  // exactly by KeyTableDocs.
}

TEST(HelpWindow, ShowsTheTopicInItsFrameAndRestoresTheScreen) {
  HelpRig rig;
  rig.dir.write("Tagomatc.hlp", "[Main2]\nThe main menu.\nSecond line.\n[Other]\nnot this\n");
  // A filler and colour unlike the window's make both a stray write outside it and a cell not put
  // back show up; the cursor is placed and turned on for the same reason.
  rig.pf.screen.fill(1, 1, 25, 80, 'z', 0x1E);
  rig.pf.screen.set_cursor(3, 7);
  rig.pf.screen.show_cursor(true);
  Screen before = rig.pf.screen;
  rig.keys.probe([](const Screen& s) {
    EXPECT_EQ(s.cell(help::kRow, help::kCol), (Cell{uint8_t(cp437::DTL), 0x3F}));
    EXPECT_EQ(s.cell(help::kRow, kRight).ch, uint8_t(cp437::DTR));
    EXPECT_EQ(s.cell(help::kRow + help::kRows - 1, help::kCol).ch, uint8_t(cp437::DBL));
    // Six characters from column 38 leave 37 columns on either side of an 80-column screen, so the
    // title is centred.
    EXPECT_EQ(s.text(help::kRow, 38, 6), " Help ");
    EXPECT_EQ(s.text(kTop, kLeft, 14), "The main menu.");
    EXPECT_EQ(s.attr_at(kTop, kLeft), 0x30);
    EXPECT_EQ(s.text(kTop + 1, kLeft, 12), "Second line.");
    // The row after the topic's last line is blank: neither the filler nor the next topic's "not
    // this" shows through.
    EXPECT_EQ(s.text(kTop + 2, kLeft, 56), std::string(56, ' '));
    EXPECT_EQ(s.text(kHint, kLeft, 56), "Esc to close" + std::string(44, ' ')); // nothing to scroll
    EXPECT_EQ(s.cell(help::kRow, help::kCol - 1).ch, 'z');                      // outside untouched
    EXPECT_FALSE(s.cursor_on());
  });
  rig.keys.key(key::Esc);
  ASSERT_TRUE(rig.show("Main2"));
  EXPECT_EQ(rig.pf.screen.dump(), before.dump());
  EXPECT_EQ(rig.pf.screen.cell(help::kRow, help::kCol), (Cell{'z', 0x1E}));
  EXPECT_TRUE(rig.pf.screen.cursor_on());
  EXPECT_EQ(rig.pf.screen.cursor_row(), 3);
  EXPECT_EQ(rig.pf.screen.cursor_col(), 7);
}

TEST(HelpWindow, MissingTopicOrFileSaysSo) {
  for (bool with_file : {false, true}) {
    HelpRig rig;
    // "Empty" has a header but only a blank line, so it loads with no lines and must get the same
    // message as a topic that is absent.
    if (with_file) rig.dir.write("Tagomatc.hlp", "[Main2]\ntext\n[Empty]\n\n");
    for (const char* topic : {"Nope", "Empty", ""}) {
      rig.keys.probe([](const Screen& s) {
        EXPECT_EQ(s.text(kTop, kLeft, 36), "No help is available for this topic.");
      });
      rig.keys.key(key::Esc);
      EXPECT_TRUE(rig.show(topic)) << topic;
    }
  }
}

TEST(HelpWindow, ClosesOnEscCtrlEscAndEnterOnly) {
  for (int k : {key::Esc, key::CtrlEsc, key::Enter}) {
    HelpRig rig;
    // None of these may close the window; the probe that follows finds the frame still up.
    rig.keys.keys({'x', key::F(1), key::Left, key::Tab});
    rig.keys.probe(
        [](const Screen& s) { EXPECT_EQ(s.cell(help::kRow, help::kCol).ch, uint8_t(cp437::DTL)); });
    rig.keys.key(k);
    EXPECT_TRUE(rig.show("Main2")) << key::name(k);
    // show() would also return true had an earlier key closed the window, but then part of the
    // script would be left unplayed.
    EXPECT_TRUE(rig.keys.done());
  }
  HelpRig rig;
  rig.keys.keys({'x', key::Down, key::Backspace});
  EXPECT_FALSE(rig.show("Main2")); // still waiting when the script ran out
}

TEST(HelpWindow, Scrolls) {
  HelpRig rig;
  rig.dir.write("Tagomatc.hlp", "[Long]\n" + numbered_lines(30));
  auto top_is = [&](const char* want, bool up, bool down) {
    // Captured by value, because the probe runs inside show(), long after this call's parameters
    // are gone.
    rig.keys.probe([=](const Screen& s) {
      EXPECT_EQ(s.text(kTop, kLeft, 7), want);
      EXPECT_EQ(s.cell(kTop, kRight).ch, uint8_t(up ? cp437::ARROW_UP : cp437::DV)) << want;
      EXPECT_EQ(s.cell(kTop + help::kTextRows - 1, kRight).ch, uint8_t(down ? cp437::ARROW_DOWN : cp437::DV))
          << want;
    });
  };
  top_is("Line 01", false, true);
  rig.keys.probe([](const Screen& s) {
    EXPECT_EQ(s.text(kTop + 13, kLeft, 7), "Line 14");
    EXPECT_EQ(s.text(kHint, kLeft, 12), "Esc to close");
    EXPECT_NE(s.text(kHint, kLeft, 56).find("PgUp PgDn"), std::string::npos);
  });
  // With 30 lines and 14 shown, the top line runs from 1 to 17 (30 - 14 + 1). A page moves 14
  // lines and stops at the ends: from 2 to 16, then to 17 instead of 30, and back up to 3. The up
  // arrow shows when the top is past 1, the down arrow when it is before 17; otherwise the plain
  // frame stands there.
  struct Step {
    int key;
    const char* top;
    bool up, down;
  } steps[] = {
      {key::Up, "Line 01", false, true},
      {key::Down, "Line 02", true, true},
      {key::PgDn, "Line 16", true, true},
      {key::PgDn, "Line 17", true, false},
      {key::Down, "Line 17", true, false},
      {key::PgUp, "Line 03", true, true},
      {key::Home, "Line 01", false, true},
      {key::End, "Line 17", true, false},
      {key::CtrlHome, "Line 01", false, true},
      // The mouse wheel over the window: three lines; a click or the wheel
      // elsewhere, nothing.
      {key::mouse(key::Mouse::WheelDown, kTop + 2, kLeft + 5), "Line 04", true, true},
      {key::mouse(key::Mouse::WheelUp, kTop, kRight), "Line 01", false, true},
      {key::mouse(key::Mouse::WheelDown, 1, 1), "Line 01", false, true},
      {key::mouse(key::Mouse::Click, kTop + 2, kLeft + 5), "Line 01", false, true},
  };
  for (const auto& st : steps) {
    rig.keys.key(st.key);
    // A probe after every key ties a wrong top line or arrow to the step that caused it.
    top_is(st.top, st.up, st.down);
  }
  rig.keys.key(key::End);
  rig.keys.probe([](const Screen& s) { EXPECT_EQ(s.text(kTop + 13, kLeft, 7), "Line 30"); });
  rig.keys.key(key::Esc);
  EXPECT_TRUE(rig.show("Long"));
}

TEST(HelpWindow, IdleRoutineKeepsRunning) {
  HelpRig rig;
  int calls = 0;
  rig.pf.kbd.set_idle([&] { ++calls; });
  rig.keys.key(key::Esc);
  EXPECT_TRUE(rig.show("Main2"));
  // Asks only that the routine ran while the window waited, not how many times.
  EXPECT_GT(calls, 0);
}

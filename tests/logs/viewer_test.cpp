// The report viewer: how lines are read (carriage returns, tabs, Ctrl-Z,
// runs of empty lines), the limits of End and Right, search from the line
// below the top, Ctrl-PgDn, and files that are damaged, odd or change while
// they are shown.
#include "fixtures/log_rig.h"
#include "logs/logs.h"
#include "logs/viewer.h"
#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "platform/text/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Shared setup for the viewer tests. A test writes the report, queues keys and probes, and only
// then calls view(); the probes copy screen text into locals while the viewer runs, and the
// expectations compare those copies afterwards. A script therefore has to end with a key that
// leaves the viewer, unless the viewer returns by itself.
struct ViewerTest : ::testing::Test {
  // Declared before keys and path because members are initialised in declaration order and both of
  // those are set from h.
  Harness h;
  OwnTmpdir tmp;
  ScriptConsole& keys = h.keys;
  std::string path = h.dir.file("report.txt");

  void write(const std::string& bytes) { write_file(path, bytes); }
  // The path is read when the viewer starts, so a test may point it at another file first. The
  // result says whether the run returned normally, which is why the tests assert it before looking
  // at what the probes saw.
  bool view() {
    return h.run([&](App& app) { VIEW_(app, path); });
  }
  // Text line n of the screen (rows 2 to 24), trailing blanks dropped.
  static std::string row(const Screen& s, int n) { return pic::rtrim(s.text(n + 1, 1, 80)); }
  // Screen row 1 holds the message from column 2 on; the search question appears in the same
  // place.
  static std::string message(const Screen& s) { return pic::rtrim(s.text(1, 2, 78)); }
  // The first and last line shown, in the bottom bar. The 11 columns are just enough for
  // "69978-70000", the widest value these tests expect.
  static std::string rows_field(const Screen& s) { return pic::rtrim(s.text(25, 7, 11)); }
  // The first and last column shown; "181-260" fills the 7 columns exactly.
  static std::string columns_field(const Screen& s) { return pic::rtrim(s.text(25, 28, 7)); }
};

// Both ends are included and each line ends in a line feed; from > to gives an empty text. The
// number in a line equals its line number only when the text starts at 1 or follows from - 1 other
// lines, as the search test arranges.
std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i)
    s += "line " + std::to_string(i) + "\n";
  return s;
}

TEST(TextLines, HowOneLineIsLaidOut) {
  struct Case {
    const char* why;
    std::string bytes, shown;
  };
  // The tab cases count columns from the line's start. In "abcdefghij\r\tX" the return goes back
  // to column 1, the tab blanks columns 1 to 8, X replaces the i in column 9 and the j in column
  // 10 stays. In the last case 255 of the 300 x are kept and Y then replaces the first, which
  // leaves 254.
  const Case cases[] = {
      {"a carriage return overwrites from column 1", "abcdef\rXY", "XYcdef"},
      {"the longer extent stays", "ab\rWXYZ", "WXYZ"},
      {"a tab goes to the next multiple of 8", "a\tb", "a       b"},
      {"a tab at a multiple of 8 still gives a blank", "abcdefgh\tz", "abcdefgh        z"},
      {"a tab overwrites with blanks", "abcdefghij\r\tX", "        Xj"},
      {"report lines start with a carriage return", "\rPayment", "Payment"},
      {"past column 255 nothing is kept", std::string(300, 'x') + "\rY", "Y" + std::string(254, 'x')},
  };
  for (const Case& c : cases) {
    Line l;
    render_line(c.bytes, l);
    EXPECT_EQ(c.shown, pic::rtrim(l.str())) << c.why;
  }
}

TEST(TextLines, TheSearchTextMatchesInAnyCase) {
  const LineMatcher m("ACME W");
  Line l;
  render_line("  deliver to acme widgets", l);
  EXPECT_TRUE(m.in(l));
  // The match is made on the laid-out line, not on the bytes: "  deliver to acme" ends at column
  // 17, so the tab puts 7 blanks before "widgets" and the single blank in "ACME W" no longer fits.
  render_line("  deliver to acme\twidgets", l);
  EXPECT_FALSE(m.in(l));
  EXPECT_FALSE(LineMatcher("  ").in(l)); // a blank text finds nothing
}

TEST_F(ViewerTest, CarriageReturnsTabsAndCtrlZ) {
  write("abcdef\rXY\n\tindented\nbefore\x1A"
        "after\nnever shown\n");
  std::string r1, r2, r3, r4, rows;
  keys.probe([&](const Screen& s) {
    r1 = row(s, 1), r2 = row(s, 2), r3 = row(s, 3), r4 = row(s, 4);
    rows = rows_field(s);
  });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_EQ("XYcdef", r1);
  EXPECT_EQ("        indented", r2);
  EXPECT_EQ("before", r3);
  EXPECT_EQ("", r4);
  EXPECT_EQ("1-3", rows);
}

TEST_F(ViewerTest, RunsOfEmptyLinesShrinkToTwoAndTheRowsCountOnlyThoseKept) {
  // Five empty lines follow "top" and three follow "bottom"; the second run holds a lone carriage
  // return and a line of blanks, which count as empty too. Each run shrinks to two, so 1 + 2 + 1 +
  // 2 + 1 = 7 rows remain.
  write("top\n\n\n\n\n\nbottom\n\r\n  \r\n\n\rend\n");
  std::vector<std::string> shown;
  std::string rows;
  keys.probe([&](const Screen& s) {
    // Reads one row more than the 7 expected, to see that nothing follows "end".
    for (int n = 1; n <= 8; ++n)
      shown.push_back(row(s, n));
    rows = rows_field(s);
  });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_EQ((std::vector<std::string>{"top", "", "", "bottom", "", "", "end", ""}), shown);
  EXPECT_EQ("1-7", rows);
}

TEST_F(ViewerTest, TwentyThreeLinesHaveNoSecondPage) {
  // 23 lines fill the text rows 2 to 24 exactly, the largest report for which PgDn and Down have
  // nowhere to go.
  write(numbered(1, 23));
  std::string after_pgdn, after_down, top;
  keys.key(key::PgDn);
  keys.probe([&](const Screen& s) { after_pgdn = message(s), top = row(s, 1); });
  keys.key(key::Down);
  keys.probe([&](const Screen& s) { after_down = message(s); });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_EQ("*** End of Report ***", after_pgdn);
  EXPECT_EQ("line 1", top);
  EXPECT_EQ("*** End of Report ***", after_down);
}

TEST_F(ViewerTest, CtrlPgDnShowsTheLastPage) {
  struct Case {
    int lines;
    std::string rows, top;
  };
  for (const Case& c : {Case{10, "1-10", "line 1"}, Case{100, "78-100", "line 78"}}) {
    write(numbered(1, c.lines));
    std::string rows, top, msg;
    keys.key(key::CtrlPgDn);
    keys.probe([&](const Screen& s) { rows = rows_field(s), top = row(s, 1), msg = message(s); });
    keys.key(key::Esc);
    ASSERT_TRUE(view());
    EXPECT_EQ(c.rows, rows) << c.lines;
    EXPECT_EQ(c.top, top) << c.lines;
    EXPECT_EQ("*** End of Report ***", msg) << c.lines;
  }
}

TEST_F(ViewerTest, ScrollingUpAndDownLineByLine) {
  write(numbered(1, 60));
  std::string top, bottom, rows;
  // The top goes 1, 2, 3 with the two Downs, to 26 with PgDn (23 lines on) and back to 25 with Up;
  // the bottom row is then 25 + 22 = 47.
  keys.keys({key::Down, key::Down, key::PgDn, key::Up});
  keys.probe([&](const Screen& s) { top = row(s, 1), bottom = row(s, 23), rows = rows_field(s); });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_EQ("line 25", top);
  EXPECT_EQ("line 47", bottom);
  EXPECT_EQ("25-47", rows);
}

// The mouse wheel over the text moves it three lines; over the bars, nothing.
TEST_F(ViewerTest, TheWheelMovesThreeLines) {
  write(numbered(1, 60));
  std::vector<std::string> rows;
  // The first three events hit the text area, two of them at its corners (row 2 column 1, row 24
  // column 80), and move the top 1 to 4 to 7 to 4. The last two hit the bars in rows 25 and 1 and
  // leave it at 4.
  for (int e : {key::mouse(key::Mouse::WheelDown, 12, 40), key::mouse(key::Mouse::WheelDown, 2, 1),
                key::mouse(key::Mouse::WheelUp, 24, 80), key::mouse(key::Mouse::WheelDown, 25, 40),
                key::mouse(key::Mouse::WheelDown, 1, 40)}) {
    keys.key(e);
    keys.probe([&](const Screen& s) { rows.push_back(rows_field(s)); });
  }
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_EQ(rows, (std::vector<std::string>{"4-26", "7-29", "4-26", "4-26", "4-26"}));
}

TEST_F(ViewerTest, RightStopsAtColumn181AndEndFollowsTheLongestLine) {
  // End has to bring column 132 into view, which 61-140 does. The 25 Rights are more than are
  // needed to reach the limit: 181-260 already covers column 255, the last one a line keeps.
  write(std::string(132, 'w') + "\nshort\n");
  std::string after_end, after_right, after_home;
  keys.key(key::End);
  keys.probe([&](const Screen& s) { after_end = columns_field(s); });
  for (int i = 0; i < 25; ++i)
    keys.key(key::Right);
  keys.probe([&](const Screen& s) { after_right = columns_field(s); });
  keys.key(key::Home);
  keys.probe([&](const Screen& s) { after_home = columns_field(s); });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_EQ("61-140", after_end);
  EXPECT_EQ("181-260", after_right);
  EXPECT_EQ("1-80", after_home);
}

TEST_F(ViewerTest, EndWithShortLinesStaysAtColumnOne) {
  // One character less than the 80 columns of the screen, so the whole line is visible from column
  // 1 and End has nothing to move to.
  write(std::string(79, 'x') + "\n");
  std::string cols;
  keys.key(key::End);
  keys.probe([&](const Screen& s) { cols = columns_field(s); });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_EQ("1-80", cols);
}

TEST_F(ViewerTest, SearchStartsOnTheLineBelowTheTopAndRepeatsWithCtrlN) {
  std::string text = "needle on top\n" + numbered(2, 40) + "a Needle at 41\n" + numbered(42, 100) +
                     "NEEDLE at 101\n" + numbered(102, 110);
  write(text);
  std::string first, second, third, msg3;
  keys.key(key::ctrl('S'));
  keys.type("needle");
  keys.key(key::Enter);
  keys.probe([&](const Screen& s) { first = row(s, 1) + "|" + message(s); });
  keys.key(key::ctrl('N'));
  keys.probe([&](const Screen& s) { second = rows_field(s) + "|" + row(s, 1); });
  keys.key(key::ctrl('N'));
  keys.probe([&](const Screen& s) { third = rows_field(s), msg3 = message(s); });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_EQ("a Needle at 41|*** Found ***", first);
  // Found before the end was known: it goes to the top.
  EXPECT_EQ("101-110|NEEDLE at 101", second);
  // A search that fails leaves the page where it was, with the previous match still on top.
  EXPECT_EQ("101-110", third);
  EXPECT_EQ("*** Not Found ***", msg3);
  EXPECT_EQ("NEEDLE", h.app->search_text); // kept for the next call
}

TEST_F(ViewerTest, EscInTheSearchQuestionForgetsTheTextAndTheNextKeyActs) {
  struct Case {
    const char* why;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"Esc at once", {key::ctrl('S'), key::Esc}},
      {"the first Esc puts the typed text back, the second leaves",
       {key::ctrl('S'), 'x', key::Esc, key::Esc}},
      {"Up leaves as Esc does", {key::ctrl('S'), key::Up}},
      {"Ctrl-Esc leaves too", {key::ctrl('S'), 'x', key::CtrlEsc}},
  };
  // One file serves all the cases, since the viewer only reads it.
  write(numbered(1, 60));
  for (const Case& c : cases) {
    h.app->search_text = "LINE 3";
    std::string asked, rows, msg;
    keys.key(c.keys.front());
    // Taken before any further key, so it shows the question with the old text offered: 11
    // characters of prompt and 6 of text.
    keys.probe([&](const Screen& s) { asked = s.text(1, 2, 17); });
    for (size_t i = 1; i < c.keys.size(); ++i)
      keys.key(c.keys[i]);
    keys.key(key::PgDn); // a move, not the end of the question
    keys.probe([&](const Screen& s) { rows = rows_field(s), msg = message(s); });
    keys.key(key::Esc);
    ASSERT_TRUE(view()) << c.why;
    EXPECT_EQ("Search for:LINE 3", asked) << c.why;
    EXPECT_EQ("24-46", rows) << c.why;
    EXPECT_EQ("", msg) << c.why;
    EXPECT_EQ("", h.app->search_text) << c.why;
  }
}

TEST_F(ViewerTest, ATextOnlyOnTheTopLineIsNotFound) {
  write("only here\n" + numbered(2, 5));
  std::string msg;
  keys.key(key::ctrl('S'));
  keys.type("ONLY");
  keys.key(key::Enter);
  keys.probe([&](const Screen& s) { msg = message(s); });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_EQ("*** Not Found ***", msg);
}

TEST_F(ViewerTest, AFileThatCannotBeOpenedReturnsAtOnceWithoutAnIndex) {
  path = h.dir.file("missing.txt");
  ASSERT_TRUE(view());
  // No key was queued, so a viewer that waited for one could not have come back normally.
  EXPECT_TRUE(keys.done());
  EXPECT_TRUE(tmp.empty());
}

// The viewer keeps its line index in memory: it opens no file in $TMPDIR,
// names none there, and leaves nothing behind.
TEST_F(ViewerTest, TheLineIndexIsKeptInMemoryWithNothingInTheTemporaryDirectory) {
  namespace fs = std::filesystem;
  write(numbered(1, 70000));
  // Counts this process's open descriptors that lead into the temporary directory. Linux keeps the
  // old path in the link of a file that was deleted while open, so this also finds a file that a
  // listing of the directory would miss.
  auto open_in_tmpdir = [&] {
    int found = 0;
    for (auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string to = fs::read_symlink(e.path(), ec).string();
      // A link that cannot be read is skipped. The added slash keeps a neighbouring directory
      // whose name merely starts the same from matching.
      if (!ec && to.starts_with(tmp.dir.str() + "/")) ++found;
    }
    return found;
  };
  // Both start with values that fail the expectations below, so a probe that never ran cannot pass
  // for a good result.
  bool named = true;
  int open = -1;
  std::string rows;
  keys.key(key::CtrlPgDn);
  keys.probe([&](const Screen& s) {
    named = !tmp.empty();
    open = open_in_tmpdir();
    rows = rows_field(s);
  });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_EQ("69978-70000", rows);
  EXPECT_FALSE(named);
  EXPECT_EQ(0, open);
  EXPECT_TRUE(tmp.empty());
}

TEST_F(ViewerTest, OddFilesGiveADefinedDisplay) {
  struct Case {
    const char* why;
    std::string bytes, row1, rows;
  };
  const Case cases[] = {
      {"control bytes stay characters", std::string("a\0b\x1b[2J\x07", 8) + "\n",
       std::string("a\0b\x1b[2J\x07", 8), "1-1"},
      {"no line feed at all", "just text", "just text", "1-1"},
      {"a line of 100,000 characters", std::string(100000, 'q') + "\nnext\n", std::string(80, 'q'), "1-2"},
      {"an empty file", "", "", "1-0"},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    std::string r1, rows;
    keys.probe([&](const Screen& s) { r1 = row(s, 1), rows = rows_field(s); });
    // These keys come after the probe; they only have to be survived, which the assertion on
    // view() checks.
    keys.keys({key::CtrlPgDn, key::End, key::Esc});
    ASSERT_TRUE(view()) << c.why;
    EXPECT_EQ(c.row1, r1) << c.why;
    EXPECT_EQ(c.rows, rows) << c.why;
  }
}

// The viewer writes nothing, so a full disk (here the file size limit, which
// fails a write as a full disk does) does not stop it.
TEST_F(ViewerTest, AFullDiskDoesNotStopTheViewer) {
  write(numbered(1, 70000));
  struct SizeLimit {
    rlimit before{};
    void (*handler)(int);
    // The signal is ignored before the limit is lowered: by default SIGXFSZ ends the process,
    // while with it ignored a write past the limit just fails.
    explicit SizeLimit(rlim_t bytes) : handler(std::signal(SIGXFSZ, SIG_IGN)) {
      getrlimit(RLIMIT_FSIZE, &before);
      rlimit now = before;
      // Only the soft limit changes. The hard limit stays as it was, so that the destructor may
      // raise the soft one again without privileges.
      now.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &now);
    }
    ~SizeLimit() {
      // The limit goes back before the handler, so the signal is never live while the limit is
      // still 0.
      setrlimit(RLIMIT_FSIZE, &before);
      std::signal(SIGXFSZ, handler);
    }
  } limit(0);
  std::string rows, msg, top;
  keys.key(key::CtrlPgDn);
  keys.probe([&](const Screen& s) { rows = rows_field(s), msg = message(s), top = row(s, 1); });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  EXPECT_FALSE(h.ended);
  EXPECT_EQ("69978-70000", rows);
  EXPECT_EQ("line 69978", top);
  EXPECT_EQ("*** End of Report ***", msg);
}

TEST_F(ViewerTest, AFileThatShrinksOrGrowsWhileShownStaysDefined) {
  write(numbered(1, 200));
  std::string top;
  keys.keys({key::PgDn, key::PgDn});
  keys.probe([&](const Screen&) { std::filesystem::resize_file(path, 100); });
  keys.keys({key::PgDn, key::PgUp, key::CtrlPgDn, key::Up});
  keys.probe([&](const Screen&) { write_file(path, numbered(1, 1000)); });
  keys.keys({key::CtrlPgDn, key::ctrl('S')});
  // Occurs nowhere in the file, so the search has to go on to the end of a file that has changed
  // twice.
  keys.type("ZZZ");
  keys.key(key::Enter);
  keys.probe([&](const Screen& s) { top = rows_field(s); });
  keys.key(key::Esc);
  ASSERT_TRUE(view());
  // Which rows are shown is left open; the test asks only that the viewer comes back and still
  // fills the field.
  EXPECT_FALSE(top.empty());
}

} // namespace

namespace {

// A console that keeps what the message field held at each look without
// waiting: the looks at the keyboard that a long read makes as it goes.
struct LookingConsole : ScriptConsole {
  std::vector<std::string> looks;
  std::optional<int> read_key(const Screen& s, int timeout_ms) override {
    // A timeout of 0 marks a look that does not wait. The message is noted before the key is
    // fetched, and the base class still answers, so a queued key can be taken by a look in the
    // middle of a read.
    if (timeout_ms == 0) looks.push_back(pic::rtrim(s.text(1, 2, 78)));
    return ScriptConsole::read_key(s, timeout_ms);
  }
};

struct BusyViewer {
  WorkingDir wd;
  StationOf<LookingConsole> st{wd.dir.str()};
  LookingConsole& keys = st.keys;
  std::string path = wd.dir.file("report.txt");
  // The message at every look, the reading shared out in chunks of 1 KiB.
  ViewerPace pace{.first_ms = 0, .every_ms = 0, .shape = {.threads = 2, .chunk = 1024}};

  // The 3000 lines come to 28,893 bytes, which is 29 chunks of 1 KiB, so a read is long enough to
  // be looked at while it is under way.
  BusyViewer() { write_file(path, numbered(1, 3000)); }
  int view() {
    // Stays -1 if the viewer never returns a key; otherwise the result is the key that ended it.
    int k = -1;
    EXPECT_TRUE(st.run([&](App& app) { k = view_text(app, TextFile(path), false, {}, pace); }));
    return k;
  }
};

// The line a look's message counted to, when it is `busy`; -1 otherwise.
int64_t counted(const std::string& look, const std::string& busy) {
  // Expects the busy text, two blanks and a number with thousands commas: "*** Searching ***
  // 1,500" gives 1500. Another message, a missing number or a stray character gives -1, and so
  // std::stoll gets nothing but digits.
  if (!look.starts_with(busy + "  ")) return -1;
  std::string digits;
  for (char c : look.substr(busy.size() + 2))
    if (c != ',') digits += c;
  return digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ? -1
                                                                                       : std::stoll(digits);
}

TEST(ViewerBusy, TheMessageReachesTheTerminalWhileTheReadGoesOn) {
  struct Case {
    const char* why;
    std::vector<int> keys;
    std::string busy, done, rows;
  };
  const int CtrlS = key::ctrl('S');
  const std::vector<int> nowhere{CtrlS, 'Z', 'Z', 'Z', key::Enter};
  // In the last case Ctrl-PgDn reads the file to its end and Ctrl-PgUp goes back to the top, so
  // the search runs over lines already known; it must show its progress as well. Its looks from
  // the earlier read carry the other busy text and are not counted.
  const Case cases[] = {
      {"Ctrl-PgDn", {key::CtrlPgDn}, "*** Reading Lines ***", "*** End of Report ***", "2978-3000"},
      {"a search that finds nothing", nowhere, "*** Searching ***", "*** Not Found ***", "1-23"},
      {"a search that finds a line",
       {CtrlS, '2', '9', '9', '9', key::Enter},
       "*** Searching ***",
       "*** Found ***",
       "2999-3000"},
      {"a search of the lines known",
       {key::CtrlPgDn, key::CtrlPgUp, CtrlS, '1', '5', '0', '0', key::Enter},
       "*** Searching ***",
       "*** Found ***",
       "1500-1522"},
  };
  for (const Case& c : cases) {
    BusyViewer b;
    std::string done, rows;
    std::vector<std::string> before; // the looks before the work ended
    for (int k : c.keys)
      b.keys.key(k);
    b.keys.probe([&](const Screen& s) {
      done = pic::rtrim(s.text(1, 2, 78)), rows = pic::rtrim(s.text(25, 7, 11));
      // Copied here because the viewer's wait for Esc may add looks that do not belong to the work
      // being tested.
      before = b.keys.looks;
    });
    b.keys.key(key::Esc);
    EXPECT_EQ(key::Esc, b.view()) << c.why;
    EXPECT_EQ(c.done, done) << c.why;
    EXPECT_EQ(c.rows, rows) << c.why;
    std::vector<int64_t> lines;
    for (const std::string& look : before)
      if (const int64_t n = counted(look, c.busy); n >= 0) lines.push_back(n);
    ASSERT_FALSE(lines.empty()) << c.why;
    EXPECT_LT(lines.front(), 3000) << c.why << ": shown before the read was over";
    // The count may stand still between two looks but must not go back, even though two threads
    // share the reading.
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << c.why;
  }
}

// Esc or Ctrl-Esc typed while the file is read ends the viewer (as it would
// once the read is over); the read stops at the next look.
TEST(ViewerBusy, EscTypedDuringAReadEndsTheViewerAtOnce) {
  for (int leave : {int(key::Esc), int(key::CtrlEsc)}) {
    BusyViewer b;
    // The leaving key is queued right behind Ctrl-PgDn, so it is already there when the read first
    // looks at the keyboard.
    b.keys.keys({key::CtrlPgDn, leave});
    EXPECT_EQ(leave, b.view());
    ASSERT_EQ(1u, b.keys.looks.size()); // the first look saw the key
    // 92 is four pages of 23 lines, far short of 3000, so the read did stop early.
    EXPECT_EQ(92, counted(b.keys.looks[0], "*** Reading Lines ***")) << "the first page and three read ahead";
  }
}

} // namespace

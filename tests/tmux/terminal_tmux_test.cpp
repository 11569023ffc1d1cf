// The terminal layer on a real terminal: tagomatic-termcheck in tmux.
#include "fixtures/temp_dir.h"
#include "tmux/tmux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {
const std::string kCheck = std::string(TAGOMATIC_BINARY_DIR) + "/tagomatic-termcheck";
const std::string kGlyphs = "╔═╗ ╚═╝ ┌─┐ └─┘ │║  ▓▓▓ ■ ► ↑↓→←↕ blink Ctrl-Esc ends café ß Γ";

// The check runs under a shell that then says how it got the terminal back:
// the exit status, the tty modes, and what C-Enter x Enter types (tmux sends
// nothing for C-Enter unless extended keys were left on).
// For a crash the sanitizers are told to leave the fault to the program's own
// handler, whose report would otherwise scroll the shell's lines away.
std::string pane_command(bool crash = false) {
  return std::string(
             crash ? "export ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0; "
                   : "") +
         "ulimit -c 0; printf 'shell-before\\n'; '" + kCheck +
         "'; echo exit=$?; stty -a | tr ' ' '\\n' | grep -qx icanon && echo tty=cooked || echo tty=raw; "
         "IFS= read -r line; printf 'got=[%s]\\n' \"$line\" | cat -v; exec sleep 600";
}

class TerminalTmux : public testing::Test {
protected:
  void SetUp() override {
    TAGO_NEED_TMUX();
    ASSERT_EQ(access(kCheck.c_str(), X_OK), 0) << "build the tagomatic-termcheck target first";
  }

  // The key log of the check: rows 5 on.
  static std::vector<std::string> key_log(const tmux_test::Tmux& t) {
    auto lines = t.lines();
    std::vector<std::string> log;
    for (size_t i = 4; i < lines.size(); ++i)
      if (!lines[i].empty()) log.push_back(lines[i]);
    return log;
  }

  static void expect_shell_back(tmux_test::Tmux& t, const std::string& exit_line) {
    ASSERT_TRUE(t.wait_for("tty=")) << t.capture();
    std::string screen = t.capture();
    EXPECT_NE(screen.find("shell-before"), std::string::npos) << screen;
    EXPECT_NE(screen.find(exit_line), std::string::npos) << screen;
    EXPECT_NE(screen.find("tty=cooked"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Keys:"), std::string::npos) << "the program's screen was left behind:\n" << screen;
    EXPECT_EQ(screen.find("╔"), std::string::npos) << screen;
    t.send_keys({"C-Enter", "x", "Enter"});
    EXPECT_TRUE(t.wait_for("got=[")) << t.capture();
    EXPECT_NE(t.capture().find("got=[x]"), std::string::npos) << "extended keys were left on:\n"
                                                              << t.capture();
  }

  static pid_t check_pid(const tmux_test::Tmux& t) {
    for (const auto& l : t.lines())
      if (l.rfind("pid ", 0) == 0) return pid_t(std::stol(l.substr(4)));
    return 0;
  }
};

TEST_F(TerminalTmux, DrawsGlyphsInColourAndNamesKeys) {
  tmux_test::Tmux t(pane_command());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Ctrl-Esc ends")) << t.capture();
  EXPECT_EQ(t.lines().at(0), kGlyphs);
  std::string row1 = tmux_test::split_lines(t.capture(true)).at(0);
  EXPECT_NE(row1.find("\x1b[93m\x1b[44m╔"), std::string::npos) << row1; // yellow on blue
  EXPECT_NE(row1.find("\x1b[91m▓"), std::string::npos) << row1;         // light red
  EXPECT_NE(row1.find("\x1b[30m\x1b[47m↑"), std::string::npos) << row1; // black on light grey
  EXPECT_NE(row1.find("\x1b[5m"), std::string::npos) << row1;           // blink
  EXPECT_EQ(t.display("#{cursor_flag}"), "0");                          // hidden until a key is named

  t.send_keys({"C-Enter", "BTab", "S-F5", "C-NPage", "C-Home", "M-a", "F1"});
  ASSERT_TRUE(t.wait_for("  7 F1")) << t.capture();
  // A lone Esc in a call of its own: it arrives once the Esc timeout is over.
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for("  8 Esc")) << t.capture();
  t.send_hex("1b 5b 32 37 3b 32 75");                      // CSI 27;2u
  t.send_hex("1b 5b 31 33 3b 35 75");                      // CSI 13;5u
  t.send_hex("0a 1e 1c 1b 31 1b 0d");                      // the fallbacks
  t.send_hex("1b 5b 49 c3 a9 1b 5b 3f 31 75 e2 82 ac 61"); // focus report, é, a reply, €, a
  ASSERT_TRUE(t.wait_for(" 17 'a'")) << t.capture();
  EXPECT_EQ(key_log(t),
            (std::vector<std::string>{"  1 Ctrl-Enter", "  2 Shift-Tab", "  3 Shift-F5", "  4 Ctrl-PgDn",
                                      "  5 Ctrl-Home", "  6 Alt-A", "  7 F1", "  8 Esc", "  9 Shift-Esc",
                                      " 10 Ctrl-Enter", " 11 Ctrl-Enter", " 12 Shift-F5", " 13 Shift-Esc",
                                      " 14 F1", " 15 Ctrl-Enter", " 16 'é'", " 17 'a'"}));
  EXPECT_NE(t.capture().find("Last key: 'a'"), std::string::npos);
  EXPECT_EQ(t.display("#{cursor_flag} #{cursor_x} #{cursor_y}"), "1 13 1"); // after the name

  t.send_keys({"C-Escape"});
  expect_shell_back(t, "exit=0");
}

// A terminating signal unwinds the program, which hands the terminal back
// and ends with 128 + the signal; a crash restores it from the handler.
TEST_F(TerminalTmux, SignalsRestoreTheTerminal) {
  struct Case {
    int sig;
    bool crash;
  };
  for (Case c : {Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGINT, false}, Case{SIGQUIT, false},
                 Case{SIGSEGV, true}, Case{SIGABRT, true}}) {
    SCOPED_TRACE(strsignal(c.sig));
    tmux_test::Tmux t(pane_command(c.crash));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Ctrl-Esc ends")) << t.capture();
    pid_t pid = check_pid(t);
    ASSERT_GT(pid, 0) << t.capture();
    ASSERT_EQ(kill(pid, c.sig), 0);
    // Under the sanitizers a fault ends through their report instead.
    if (c.crash) {
      ASSERT_TRUE(t.wait_for("exit=")) << t.capture();
      EXPECT_EQ(t.capture().find("exit=0"), std::string::npos);
      expect_shell_back(t, "exit=");
    } else {
      expect_shell_back(t, "exit=" + std::to_string(128 + c.sig));
    }
  }
}

// A locale that is not UTF-8 gets no UTF-8: the lines, shades, blocks and
// arrows come from the alternate character set (double lines drawn single,
// as a VT100 has them), letters of the locale's character set as its bytes,
// other characters as '?'.
TEST_F(TerminalTmux, NonUtf8LocalesDrawThroughTheAlternateCharacterSet) {
  TempDir locales;
  int made = -1;
  tmux_test::run(
      {"localedef", "-i", "en_US", "-f", "ISO-8859-1", (locales.path / "en_US.ISO-8859-1").string()}, &made);
  // glibc's setlocale keeps its copy of LOCPATH for good; LeakSanitizer
  // would take that for the check's leak.
  const std::string suppressions = (locales.path / "leaks").string();
  write_file(suppressions, "leak:__argz_add_sep\n");
  // Row 1 up to "ends"; after it the letters, which tmux, reading the pane
  // as UTF-8, shows only when they are ASCII.
  const std::string drawn = "┌─┐ └─┘ ┌─┐ └─┘ ││  ▒▒▒ █ → ↑↓→←? blink Ctrl-Esc ends";
  const struct {
    const char* what;
    bool latin1;
    std::string settings;
    std::string letters;    // as shown, or "" when not ASCII
    std::string high_bytes; // every byte above 127 the program wrote, in order
  } cases[] = {
      {"LANG=C", false, "env -u LC_ALL LANG=C", " caf? ? ?", ""},
      {"Latin-1", true,
       "env -u LC_ALL LOCPATH='" + locales.str() + "' LANG=en_US.ISO-8859-1 LSAN_OPTIONS=suppressions='" +
           suppressions + "'",
       "", "\xE9\xDF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.latin1 && made != 0) {
      std::printf("the Latin-1 case skipped: localedef cannot make en_US.ISO-8859-1\n");
      continue;
    }
    TempDir out;
    const std::string raw = (out.path / "raw").string();
    // The check starts once the pane's output is copied (a line typed).
    tmux_test::Tmux t("IFS= read -r go; " + c.settings + " '" + kCheck + "'; echo exit=$?; exec sleep 600");
    ASSERT_TRUE(t.started());
    t.copy_output(raw);
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Ctrl-Esc ends")) << t.capture();
    auto row1 = tmux_test::shown_rows(t.capture(true)).at(0);
    EXPECT_EQ(tmux_test::glyphs(row1, 0, 53), drawn);
    if (!c.letters.empty()) {
      EXPECT_EQ(tmux_test::glyphs(row1, 53, c.letters.size()), c.letters);
    }
    t.send_keys({"C-Escape"});
    ASSERT_TRUE(t.wait_for("exit=0")) << t.capture();
    std::string bytes;
    for (int i = 0; i < 250 && bytes.find("exit=0") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      bytes = read_file(raw);
    }
    ASSERT_NE(bytes.find("exit=0"), std::string::npos) << "the pane's output was not copied";
    std::string high;
    for (char b : bytes)
      if (uint8_t(b) >= 0x80) high += b;
    EXPECT_EQ(high, c.high_bytes);
  }
}

// A locale the system lacks leaves the C locale; when its name asks for
// UTF-8, the terminal still gets it.
TEST_F(TerminalTmux, AMissingUtf8LocaleStillDrawsInUtf8) {
  tmux_test::Tmux t("env -u LC_ALL LANG=xx_XX.UTF-8 '" + kCheck + "'; echo exit=$?; exec sleep 600");
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Ctrl-Esc ends")) << t.capture();
  EXPECT_EQ(t.lines().at(0), kGlyphs);
  t.send_keys({"C-Escape"});
  EXPECT_TRUE(t.wait_for("exit=0")) << t.capture();
}

TEST_F(TerminalTmux, TooSmallTerminalGetsAMessageUntilEnlarged) {
  tmux_test::Tmux t(pane_command());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Ctrl-Esc ends")) << t.capture();
  t.resize(60, 20);
  ASSERT_TRUE(t.wait_for("Please enlarge it.")) << t.capture();
  std::string screen = t.capture();
  EXPECT_NE(screen.find("Tagomatic needs a terminal of at least 80 x 25"), std::string::npos) << screen;
  EXPECT_NE(screen.find("60 x 20"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("╔"), std::string::npos) << screen;
  t.send_keys({"q"}); // not for a screen nobody sees
  t.resize(100, 40);  // larger than needed: the screen stands in the middle
  ASSERT_TRUE(t.wait_for("Ctrl-Esc ends")) << t.capture();
  auto lines = t.lines();
  ASSERT_EQ(lines.size(), 40u) << t.capture();
  for (int r = 0; r < 40; ++r) {
    if (r == 7) {
      EXPECT_EQ(lines[7], std::string(10, ' ') + kGlyphs);
    } else if (r < 7 || r >= 32) {
      EXPECT_EQ(lines[size_t(r)], "") << "row " << r;
    } else if (!lines[size_t(r)].empty()) {
      EXPECT_EQ(lines[size_t(r)].substr(0, 10), std::string(10, ' ')) << "row " << r;
    }
  }
  t.send_keys({"z"});
  ASSERT_TRUE(t.wait_for("'z'")) << t.capture();
  lines = t.lines();
  EXPECT_EQ(lines.at(8), std::string(10, ' ') + "Last key: 'z'");
  EXPECT_EQ(lines.at(11), std::string(10, ' ') + "  1 'z'");
  EXPECT_EQ(t.display("#{cursor_x} #{cursor_y}"), "23 8"); // after the name
  t.send_keys({"C-Escape"});
  expect_shell_back(t, "exit=0");
}
} // namespace

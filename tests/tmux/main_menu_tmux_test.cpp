// The real program in a real terminal: set up a working directory, start
// build/tagomatic in tmux, walk the menus, quit.
#include "fixtures/damage.h"
#include "fixtures/harness.h"
#include "tmux/tmux.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class MainMenuTmux : public testing::Test {
protected:
  void SetUp() override {
    TAGO_NEED_TMUX();
    ASSERT_EQ(access(kTagomatic.c_str(), X_OK), 0);
    ASSERT_EQ(0, run_setup({dir.str()}, "tmux-owner").status);
    ASSERT_TRUE(std::filesystem::exists(dir.path / "FED_CTL.DAT"));
    ASSERT_TRUE(std::filesystem::exists(dir.path / "PRINTCTL.DAT"));
  }
  std::string command() const {
    return tmux_test::program_in(dir.str(), "TAGOMATIC_OWNER_PASSWORD=tmux-owner");
  }
  TempDir dir;
};

TEST_F(MainMenuTmux, WalksThePullDownsAndQuits) {
  tmux_test::Tmux t(command());
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  std::string screen = t.capture();
  EXPECT_NE(screen.find("Edit Lists       Print Labels     Other"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╔══"), std::string::npos) << screen;
  EXPECT_NE(screen.find("▓▓▓▓"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Edit sender and recipient information, print log"), std::string::npos);

  t.send_keys({"Right"});
  EXPECT_TRUE(t.wait_for("Print one time labels or print from list")) << t.capture();
  t.send_keys({"Enter"});
  EXPECT_TRUE(t.wait_for("Print Fed Express labels from list")) << t.capture();
  t.send_keys({"Left"}); // closes it and opens Edit Lists
  EXPECT_TRUE(t.wait_for("Edit Fed Express Sender Info")) << t.capture();
  EXPECT_EQ(t.capture().find("Print Fed Express labels from list"), std::string::npos) << t.capture();
  t.send_keys({"Escape"});
  EXPECT_TRUE(t.wait_gone("Edit Fed Express Sender Info")) << t.capture();
  EXPECT_TRUE(tmux_test::quit_by_the_menus(t));
  EXPECT_EQ(t.capture().find("Tagomatic V1.5"), std::string::npos) << "the screen was left behind";
  EXPECT_TRUE(std::filesystem::exists(dir.path / "FED_LOG.DAT"));
  EXPECT_TRUE(std::filesystem::exists(dir.path / "COLOR.DAT"));
}

TEST_F(MainMenuTmux, CtrlEscOnTheBarEndsTheProgram) {
  tmux_test::Tmux t(command());
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Edit Express Mail Sender Info")) << t.capture();
  t.send_keys({"C-Escape"}); // in a pull-down: only closes it
  EXPECT_TRUE(t.wait_gone("Edit Express Mail Sender Info")) << t.capture();
  EXPECT_EQ(t.capture().find("exit="), std::string::npos);
  t.send_keys({"C-Escape"});
  EXPECT_TRUE(t.wait_for("exit=0")) << t.capture();
}

// Started where there are no options: the stop box, and after Esc, on the
// restored terminal, the stop's message, the directory and how to prepare
// it, with status 1.
TEST_F(MainMenuTmux, WithoutTheOptionsFileTheStopBoxShowsAndStandardErrorSaysHowToBegin) {
  std::filesystem::remove(dir.path / "FED_CTL.DAT");
  tmux_test::Tmux t(command());
  ASSERT_TRUE(t.wait_for("Fed_ctl: FILE NOT FOUND")) << t.capture();
  EXPECT_NE(t.capture().find("Press Esc to quit program, Enter to continue"), std::string::npos);
  t.send_keys({"Enter"});
  EXPECT_TRUE(t.wait_for("Fed_ctl: FILE NOT FOUND")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for("exit=1")) << t.capture();
  const std::vector<std::string> lines = t.lines();
  const std::vector<std::string> want{
      "tagomatic: Fed_ctl: FILE NOT FOUND",
      "tagomatic: no FED_CTL.DAT (the options) in " + dir.str(),
      "tagomatic: prepare the directory with: tagomatic-setup " + dir.str(),
      "exit=1",
  };
  auto at = std::search(lines.begin(), lines.end(), want.begin(), want.end());
  EXPECT_NE(at, lines.end()) << t.capture();
  EXPECT_EQ(t.capture().find("Program Stop"), std::string::npos) << "the program's screen is gone";
}

// A start that cannot go on: a wrong owner password, a data file that is
// no data file. The stop box on the program's screen; after Esc the
// terminal is the shell's again (the alternate screen left, the cursor
// shown, no mouse reports) and the stop's message, alone, stands on it, as
// standard error wrote it; status 1.
TEST(StartStopTmux, WrongOwnerPasswordOrDamagedFileEndsWithStatusOneAndTheMessage) {
  TAGO_NEED_TMUX();
  const struct Case {
    const char* what;
    const char* password; // the files are made with "tmux-owner"
    std::function<void(const std::filesystem::path& dir)> spoil;
    const char* message;
  } cases[] = {
      {"a wrong owner password", "not-the-owner", [](const std::filesystem::path&) {},
       "Fed_to: WRONG OWNER PASSWORD"},
      {"the first byte of FED_TO.DAT's header spoiled", "tmux-owner",
       [](const std::filesystem::path& dir) {
         const std::string file = (dir / "FED_TO.DAT").string();
         std::string bytes = read_file(file);
         ASSERT_FALSE(bytes.empty());
         bytes[0] = char(bytes[0] ^ 0x20);
         write_file(file, bytes);
       },
       "Fed_to: INVALID DATA FILE"},
      {"FED_CTL.DAT of random bytes", "tmux-owner",
       [](const std::filesystem::path& dir) { damage::named("random bytes")->spoil(dir / "FED_CTL.DAT"); },
       "Fed_ctl: INVALID DATA FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, out;
    ASSERT_EQ(0, run_setup({dir.str()}, "tmux-owner").status);
    c.spoil(dir.path);
    // Standard error goes to the pane through tee, which keeps a copy.
    const std::string fifo = (out.path / "stderr.fifo").string(), copy = (out.path / "stderr.txt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    tmux_test::Tmux t("cd '" + dir.str() + "' || exit; tee '" + copy + "' <'" + fifo +
                      "' >&2 & TAGOMATIC_MOUSE=1 TAGOMATIC_OWNER_PASSWORD=" + c.password + " '" + kTagomatic +
                      "' 2>'" + fifo + "'; s=$?; wait; echo exit=$s; exec sleep 600");
    ASSERT_TRUE(t.wait_for(c.message)) << t.capture();
    EXPECT_NE(t.capture().find("Program Stop"), std::string::npos) << t.capture();
    EXPECT_NE(t.capture().find("Press Esc to quit program, Enter to continue"), std::string::npos);
    const char* const kModes = "#{alternate_on} #{cursor_flag} #{mouse_standard_flag} #{mouse_sgr_flag}";
    EXPECT_EQ(t.display(kModes), "1 0 1 1") << "the program's own screen";
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for("exit=")) << t.capture();
    std::vector<std::string> shown;
    for (const std::string& line : t.lines())
      if (!line.empty()) shown.push_back(line);
    EXPECT_EQ(shown, (std::vector<std::string>{std::string("tagomatic: ") + c.message, "exit=1"}));
    EXPECT_EQ(read_file(copy), std::string("tagomatic: ") + c.message + "\n");
    EXPECT_EQ(t.display(kModes), "0 1 0 0") << "the terminal as it was";
  }
}

// The menu bar's items on row 5 of the screen: where they stand and whether
// each is drawn reversed, as the selection bar is without colours.
struct BarItem {
  const char* text;
  size_t col; // 0-based
};
constexpr BarItem kBar[] = {{"Edit Lists", 3}, {"Print Labels", 20}, {"Other", 37}, {"Quit", 70}};

std::string reversed_items(const std::vector<tmux_test::ShownCell>& row) {
  std::string on;
  for (const BarItem& item : kBar) {
    const size_t len = std::string(item.text).size();
    if (tmux_test::glyphs(row, item.col, len) != item.text) return std::string("no ") + item.text;
    bool all = true;
    for (size_t i = item.col; i < item.col + len; ++i)
      all = all && row[i].reverse;
    if (all) on += std::string(on.empty() ? "" : " ") + item.text;
  }
  return on;
}

// NO_COLOR: no colour anywhere, and the selection bar stands out reversed
// on the menu bar and in a pull-down.
TEST_F(MainMenuTmux, NoColorDrawsWithoutColoursAndTheBarIsStillSeen) {
  tmux_test::Tmux t(tmux_test::program_in(dir.str(), "NO_COLOR=1 TAGOMATIC_OWNER_PASSWORD=tmux-owner"));
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  auto screen = tmux_test::shown_rows(t.capture(true));
  ASSERT_GE(screen.size(), 25u);
  for (size_t r = 0; r < screen.size(); ++r)
    for (size_t c = 0; c < screen[r].size(); ++c)
      ASSERT_FALSE(screen[r][c].coloured) << "a colour at row " << r + 1 << ", column " << c + 1;
  EXPECT_EQ(reversed_items(screen[4]), "Edit Lists");
  t.send_keys({"Right"});
  ASSERT_TRUE(t.wait_for("Print one time labels or print from list")) << t.capture();
  EXPECT_EQ(reversed_items(tmux_test::shown_rows(t.capture(true))[4]), "Print Labels");
  t.send_keys({"Left", "Enter"});
  ASSERT_TRUE(t.wait_for("Edit Fed Express Sender Info")) << t.capture();
  // The pull-down's first item reversed, the next one not.
  screen = tmux_test::shown_rows(t.capture(true));
  EXPECT_EQ(tmux_test::glyphs(screen[6], 3, 28), "Edit Fed Express Sender Info");
  EXPECT_TRUE(screen[6][3].reverse);
  EXPECT_EQ(tmux_test::glyphs(screen[7], 3, 29), "Edit Express Mail Sender Info");
  EXPECT_FALSE(screen[7][3].reverse);
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_gone("Edit Fed Express Sender Info")) << t.capture();
  EXPECT_TRUE(tmux_test::quit_by_the_menus(t));
}

// LANG=C: the frames and shades come through the alternate character set;
// nothing but ASCII reaches the terminal.
TEST_F(MainMenuTmux, CLocaleDrawsTheFramesThroughTheAlternateCharacterSet) {
  tmux_test::Tmux t(
      tmux_test::program_in(dir.str(), "unset LC_ALL; LANG=C TAGOMATIC_OWNER_PASSWORD=tmux-owner"));
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  const std::string capture = t.capture(true);
  for (char b : capture)
    ASSERT_LT(uint8_t(b), 0x80) << "not ASCII:\n" << capture;
  const auto screen = tmux_test::shown_rows(capture);
  ASSERT_GE(screen.size(), 25u);
  EXPECT_EQ(tmux_test::glyphs(screen[2], 0, 3), "┌──");
  EXPECT_EQ(tmux_test::glyphs(screen[2], 79, 1), "┐");
  EXPECT_EQ(tmux_test::glyphs(screen[4], 0, 13), "│  Edit Lists");
  EXPECT_EQ(tmux_test::glyphs(screen[7], 0, 4), "▒▒▒▒");
  EXPECT_EQ(tmux_test::glyphs(screen[22], 0, 21), "│      F1 for    ↓ or");
  EXPECT_TRUE(tmux_test::quit_by_the_menus(t));
}

// A terminal of 100 x 40: the screen stands in its middle, works as ever,
// and the rest stays blank.
TEST_F(MainMenuTmux, ALargerTerminalShowsTheScreenCentred) {
  tmux_test::Tmux t(command(), 100, 40);
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  const auto screen = tmux_test::shown_rows(t.capture());
  ASSERT_EQ(screen.size(), 40u);
  for (size_t r = 0; r < 40; ++r) {
    if (r < 7 || r >= 32) {
      EXPECT_TRUE(screen[r].empty()) << "row " << r + 1 << ": " << tmux_test::glyphs(screen[r]);
    } else if (!screen[r].empty()) {
      EXPECT_EQ(tmux_test::glyphs(screen[r], 0, 10), std::string(10, ' ')) << "row " << r + 1;
    }
  }
  EXPECT_EQ(tmux_test::glyphs(screen[7], 43, 14), "Tagomatic V1.5");
  EXPECT_EQ(tmux_test::glyphs(screen[9], 10, 2), "╔═");
  EXPECT_EQ(tmux_test::glyphs(screen[9], 89, 1), "╗");
  EXPECT_EQ(tmux_test::glyphs(screen[11], 13, 10), "Edit Lists");
  EXPECT_EQ(tmux_test::glyphs(screen[31], 10, 1), "└");
  t.send_keys({"Right"});
  EXPECT_TRUE(t.wait_for("Print one time labels or print from list")) << t.capture();
  EXPECT_TRUE(tmux_test::quit_by_the_menus(t));
}

TEST_F(MainMenuTmux, SigtermInAPullDownRestoresTheTerminalAndLeavesTheFilesSound) {
  {
    tmux_test::Tmux t(command());
    ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Edit Express Mail Sender Info")) << t.capture();
    pid_t pid = t.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(0, kill(pid, SIGTERM));
    EXPECT_TRUE(t.wait_for("exit=143")) << t.capture();
    EXPECT_EQ(t.capture().find("Tagomatic V1.5"), std::string::npos) << t.capture();
  }
  // The next start finds every file as it should be.
  tmux_test::Tmux t(command());
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  t.send_keys({"C-Escape"});
  EXPECT_TRUE(t.wait_for("exit=0")) << t.capture();
}
// With the user's core limit raised, the running program has it at 0 and a
// crash leaves no core file (it would hold deciphered card numbers), unless
// the debugging setting asks for core dumps.
TEST_F(MainMenuTmux, CoreDumpsAreOffUnlessTheDebuggingSettingAsks) {
  auto core_limit = [](pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Max core file size", 0) == 0) return line.substr(26, 41);
    return std::string("(none)");
  };
  auto started = [&](const std::string& setting) {
    // The sanitizers would switch core dumps off by themselves.
    return tmux_test::program_in(dir.str(),
                                 "ulimit -c unlimited && " + setting +
                                     " ASAN_OPTIONS=disable_coredump=0 TAGOMATIC_OWNER_PASSWORD=tmux-owner");
  };
  {
    tmux_test::Tmux t(started("TAGOMATIC_CORE_DUMPS=1"));
    ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
    EXPECT_EQ(core_limit(t.program_pid()).substr(0, 20), "unlimited           ");
    t.send_keys({"C-Escape"});
    EXPECT_TRUE(t.wait_for("exit=0")) << t.capture();
  }
  tmux_test::Tmux t(started(""));
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  pid_t pid = t.program_pid();
  ASSERT_GT(pid, 0);
  std::string limit = core_limit(pid);
  EXPECT_EQ(limit.substr(0, 1), "0") << limit;
  EXPECT_EQ(limit.substr(21, 1), "0") << limit; // the hard limit too
  ASSERT_EQ(0, kill(pid, SIGABRT));
  EXPECT_TRUE(t.wait_for("exit=134")) << t.capture();
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_NE(e.path().filename().string().rfind("core", 0), 0u) << e.path();
}
} // namespace

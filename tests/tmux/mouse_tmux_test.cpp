// The mouse on the real program in tmux: xterm's SGR reports, as a terminal
// sends them, choose from the menus and move the list; the settings leave
// the mouse to the terminal.
#include "data/files.h"
#include "fixtures/harness.h"
#include "fixtures/records.h"
#include "tmux/tmux.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
constexpr const char* kPassword = "tmux-mouse-owner";
const char* const kNames[] = {"Avery", "Blake", "Casey", "Devon", "Emery", "Flynn", "Gray", "Harper"};

void prepare(const std::string& dir) {
  Files files(dir, {}, kPassword);
  DataFiles& db = files.db;
  db.fed_to.create();
  db.fed_to.open();
  for (int i = 0; i < int(std::size(kNames)); ++i) {
    RecRecord r = recipient(i + 1, kNames[i]);
    db.fed_to.add(&r);
  }
  ASSERT_FALSE(files.err.failed()) << files.err.text;
}

// An SGR report of `button` at the terminal's row and column (from 1):
// the press, and for a button its release.
std::string sgr(int button, int row, int col, bool release) {
  auto one = [&](char end) {
    std::string s = "\033[<" + std::to_string(button) + ";" + std::to_string(col) + ";" + std::to_string(row);
    s += end;
    return s;
  };
  return one('M') + (release ? one('m') : "");
}
std::string hex(const std::string& bytes) {
  std::string h;
  for (unsigned char c : bytes) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", c);
    h += b;
  }
  return h;
}

struct Place {
  int row = 0, col = 0; // from 1; 0 when not shown
};
// Where `text` first stands on the pane.
Place where(const tmux_test::Tmux& t, const std::string& text) {
  const std::vector<std::string> lines = t.lines();
  for (size_t r = 0; r < lines.size(); ++r)
    if (size_t c = lines[r].find(text); c != std::string::npos) {
      // Columns count characters: the frames before it are several bytes each.
      int col = 0;
      for (size_t i = 0; i < c; ++i)
        col += (uint8_t(lines[r][i]) & 0xC0) != 0x80;
      return {int(r) + 1, col + 1};
    }
  return {};
}

void click(tmux_test::Tmux& t, Place p, int times = 1) {
  std::string bytes;
  for (int i = 0; i < times; ++i)
    bytes += sgr(0, p.row, p.col, true);
  t.send_hex(hex(bytes));
}
void wheel_down(tmux_test::Tmux& t, Place p) { t.send_hex(hex(sgr(65, p.row, p.col, false))); }

// The recipient under the list's bar (drawn reversed without colours).
std::string under_the_bar(const tmux_test::Tmux& t) {
  const auto rows = tmux_test::shown_rows(t.capture(true));
  for (const auto& row : rows) {
    std::string name = tmux_test::glyphs(row, 18, 6);
    if (row.size() > 18 && row[18].reverse && name.find_first_not_of(' ') != std::string::npos)
      return name.substr(0, name.find_last_not_of(' ') + 1);
  }
  return "";
}

} // namespace

TEST(MouseTmux, ClicksAndTheWheelChooseFromTheMenusAndTheList) {
  TAGO_NEED_TMUX();
  TempDir dir;
  ASSERT_EQ(0, run_setup({dir.str()}, kPassword).status);
  prepare(dir.str());
  tmux_test::Tmux t(
      tmux_test::program_in(dir.str(), std::string("NO_COLOR=1 TAGOMATIC_OWNER_PASSWORD=") + kPassword));
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  EXPECT_EQ(t.display("#{mouse_standard_flag} #{mouse_sgr_flag}"), "1 1");

  click(t, where(t, "Edit Lists"));
  ASSERT_TRUE(t.wait_for("Edit Recipients List")) << t.capture();
  click(t, where(t, "Edit Recipients List"));
  ASSERT_TRUE(t.wait_for("Harper")) << t.capture();
  EXPECT_EQ(under_the_bar(t), "Avery");
  click(t, where(t, "Casey"));
  EXPECT_TRUE(t.wait_until([&](const std::string&) { return under_the_bar(t) == "Casey"; })) << t.capture();
  wheel_down(t, where(t, "Avery"));
  EXPECT_TRUE(t.wait_until([&](const std::string&) { return under_the_bar(t) == "Flynn"; })) << t.capture();
  click(t, where(t, "Blake"), 2); // a double click is Enter: Blake's form
  ASSERT_TRUE(t.wait_for("Name:Blake")) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for("Display Recipients")) << t.capture();
  EXPECT_TRUE(t.wait_until([&](const std::string&) { return under_the_bar(t) == "Blake"; })) << t.capture();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_gone("Display Recipients")) << t.capture();

  // Quit by the mouse: its title on the bar, then its pull-down's item.
  click(t, where(t, "Quit"));
  ASSERT_TRUE(t.wait_for("Quit    ║")) << t.capture();
  click(t, where(t, "Quit    ║"));
  ASSERT_TRUE(t.wait_for("exit=0")) << t.capture();
  EXPECT_EQ(t.display("#{mouse_standard_flag} #{mouse_sgr_flag}"), "0 0") << "the mouse given back";
}

// `mouse = off` in the settings file, or TAGOMATIC_MOUSE=0 over it, leaves
// the mouse to the terminal: the program never asks for its reports.
TEST(MouseTmux, TheSettingsLeaveTheMouseToTheTerminal) {
  TAGO_NEED_TMUX();
  const struct {
    const char* file; // the settings file; nullptr: none
    const char* env;  // TAGOMATIC_MOUSE; nullptr: not set
    const char* flags;
  } cases[] = {
      {nullptr, nullptr, "1 1"},
      {"mouse = off\n", nullptr, "0 0"},
      {nullptr, "0", "0 0"},
      {"mouse = off\n", "1", "1 1"},
  };
  for (const auto& c : cases) {
    TempDir dir, home;
    ASSERT_EQ(0, run_setup({dir.str()}, kPassword).status);
    if (c.file) {
      std::filesystem::create_directories(home.path / "tagomatic");
      write_file((home.path / "tagomatic" / "settings").string(), c.file);
    }
    std::string settings = "XDG_CONFIG_HOME='" + home.str() + "' TAGOMATIC_OWNER_PASSWORD=" + kPassword;
    if (c.env) settings += std::string(" TAGOMATIC_MOUSE=") + c.env;
    tmux_test::Tmux t(tmux_test::program_in(dir.str(), settings));
    const std::string what = std::string(c.file ? c.file : "(no file) ") + (c.env ? c.env : "(not set)");
    ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << what << "\n" << t.capture();
    EXPECT_EQ(t.display("#{mouse_standard_flag} #{mouse_sgr_flag}"), c.flags) << what;
    EXPECT_TRUE(tmux_test::quit_by_the_menus(t)) << what;
  }
}

// The colour scheme in the real program: blue changed to bright green in
// "Edit Color Scheme", the new colours read back from the terminal, and the
// same colours again at the next start.
#include "data/files.h"
#include "fixtures/harness.h"
#include "tmux/tmux.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {
constexpr const char* kPassword = "tmux-colour-owner";

// SGR sequences as tmux writes them: foreground 30-37 / 90-97, background
// 40-47.
const std::string kYellowOnBlue = "\x1b[93m\x1b[44m";
const std::string kYellowOnGreen = "\x1b[93m\x1b[42m";
const std::string kBrightGreen = "\x1b[92m";

std::string first_line(const std::string& capture) { return tmux_test::split_lines(capture).at(0); }

TEST(ColourTmux, BlueBecomesBrightGreenOnTheTerminalAndStaysSo) {
  TAGO_NEED_TMUX();
  TempDir dir;
  ASSERT_EQ(0, run_setup({dir.str()}, kPassword).status);
  const std::string command =
      tmux_test::program_in(dir.str(), std::string("TAGOMATIC_OWNER_PASSWORD=") + kPassword);
  {
    tmux_test::Tmux t(command);
    ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
    EXPECT_EQ(0u, first_line(t.capture(true)).find(kYellowOnBlue)) << first_line(t.capture(true));
    t.send_keys({"O", "Enter"});
    ASSERT_TRUE(t.wait_for("Edit Color Scheme")) << t.capture();
    t.send_keys({"End", "Enter"});
    ASSERT_TRUE(t.wait_for("Change Color Scheme")) << t.capture();
    t.send_keys({"Right", "Enter"}); // blue
    ASSERT_TRUE(t.wait_for("     Blue     ")) << t.capture();
    for (int i = 0; i < 10; ++i)
      t.send_keys({"Right"});
    ASSERT_TRUE(t.wait_for(" Bright Green ")) << t.capture();
    t.send_keys({"Enter", "Enter"});
    // Back on the menus, repainted: the banner's blue background is green
    // now, the bar items' light green on it, and no blue is left anywhere.
    std::string colours;
    ASSERT_TRUE(t.wait_until(
        [&](const std::string& screen) {
          colours = screen;
          return screen.find("Change Color Scheme") == std::string::npos &&
                 screen.find("Select Printer") != std::string::npos &&
                 first_line(screen).find(kYellowOnGreen) == 0;
        },
        std::chrono::seconds(5), true))
        << colours;
    EXPECT_EQ(std::string::npos, colours.find("\x1b[44m")) << colours;
    EXPECT_EQ(std::string::npos, colours.find("\x1b[34m")) << colours;
    EXPECT_NE(std::string::npos, colours.find(kBrightGreen + "Edit Lists")) << colours;
    t.send_keys({"C-Escape"});
    t.send_keys({"C-Escape"});
    ASSERT_TRUE(t.wait_for("exit=0")) << t.capture();
  }

  ColorRecord r{};
  ASSERT_TRUE(Files(dir.str()).read(decl::COLOR, 1, r));
  ColorMap want = default_colors();
  want[1] = 10;
  EXPECT_EQ(0, std::memcmp(want.data(), r.COLOR_PALT, 32));

  // The next start shows the saved scheme at once.
  tmux_test::Tmux t(command);
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  EXPECT_EQ(0u, first_line(t.capture(true)).find(kYellowOnGreen)) << first_line(t.capture(true));
  t.send_keys({"C-Escape"});
  ASSERT_TRUE(t.wait_for("exit=0")) << t.capture();
}
} // namespace

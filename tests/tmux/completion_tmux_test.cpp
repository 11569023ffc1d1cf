// The bash completion in an interactive bash on a terminal: Tab completes
// the words of tagomatic and tagomatic-setup on the command line as typed.
#include "fixtures/temp_dir.h"
#include "tmux/tmux.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
const std::string kCompletions = std::string(TAGOMATIC_SOURCE_DIR) + "/completion/";

TEST(CompletionTmux, TabCompletesTheCommandLine) {
  TAGO_NEED_TMUX();
  TempDir dir;
  std::filesystem::create_directory(dir.path / "desk");
  std::filesystem::create_directory(dir.path / "my desk");
  tmux_test::Tmux t("cd '" + dir.str() + "' && PS1='$ ' exec bash --norc --noprofile");
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("$")) << t.capture();
  t.send_keys(
      {"source '" + kCompletions + "tagomatic'; source '" + kCompletions + "tagomatic-setup'; echo loaded",
       "Enter"});
  ASSERT_TRUE(t.wait_for("loaded\n$")) << t.capture();
  t.send_keys({"clear", "Enter"});
  ASSERT_TRUE(t.wait_gone("loaded")) << t.capture();

  // Each step: what is typed (after Ctrl-U, the line emptied), then Tab, and
  // the command line it makes (the pane drops trailing blanks; the cursor
  // stands after them).
  const struct {
    bool afresh;
    const char* typed;
    const char* line;
  } steps[] = {
      {false, "tagomatic -C de", "$ tagomatic -C desk/"},
      {false, " ex", "$ tagomatic -C desk/ export "},
      {false, "l", "$ tagomatic -C desk/ export log "},
      {false, "--f", "$ tagomatic -C desk/ export log --from "},
      {true, "tagomatic view my", "$ tagomatic view my\\ desk/"},
      {true, "tagomatic-setup --da", "$ tagomatic-setup --database "},
  };
  for (const auto& s : steps) {
    const std::string line = s.line;
    const std::string shown = line.substr(0, line.find_last_not_of(' ') + 1);
    if (s.afresh) t.send_keys({"C-u"});
    t.send_keys({"--", s.typed, "Tab"}); // "--": what is typed may begin with "-"
    EXPECT_TRUE(t.wait_until([&](const std::string& screen) {
      return tmux_test::split_lines(screen).at(0) == shown &&
             t.display("#{cursor_x}") == std::to_string(line.size());
    })) << s.typed
        << ":\n"
        << t.capture();
  }
}
} // namespace

// The print spooler's library is loaded when the spooler is first asked,
// not at start: the real program at its main screen and the viewer run
// without libcups and the libraries it brings.
#include "fixtures/harness.h"
#include "tmux/tmux.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using tmux_test::maps_library;

TEST(SpoolerLibraryTmux, TheProgramAndTheViewerStartWithoutLibcups) {
  TAGO_NEED_TMUX();
  TempDir dir;
  ASSERT_EQ(0, run_setup({dir.str()}, "tmux-owner").status);
  write_file(dir.file("notes.txt"), "a report saved earlier\n");
  const struct {
    const char* args;
    const char* shown;
  } runs[] = {{"", "Tagomatic V1.5"}, {"view notes.txt", "a report saved earlier"}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.args);
    tmux_test::Tmux t(tmux_test::program_in(dir.str(), "TAGOMATIC_OWNER_PASSWORD=tmux-owner", r.args));
    ASSERT_TRUE(t.wait_for(r.shown)) << t.capture();
    const pid_t pid = t.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(maps_library(pid, "libc.so")) << "the maps of the program are read";
    EXPECT_FALSE(maps_library(pid, "libcups")) << "libcups loaded at start";
    t.send_keys({"C-Escape"});
    EXPECT_TRUE(t.wait_for("exit=")) << t.capture();
  }
}

} // namespace

// The print spooler's library is loaded when the spooler is first asked,
// and libpq when a database connection is made, not at start: the real
// program at its main screen on data files and the viewer run without
// libcups, libpq and the libraries they bring.
#include "fixtures/harness.h"
#include "tmux/tmux.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Whether the process has a library whose file name holds `name` mapped.
bool maps_library(pid_t pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

TEST(SpoolerLibraryTmux, TheProgramAndTheViewerStartWithoutLibcupsOrLibpq) {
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
    EXPECT_FALSE(maps_library(pid, "libpq")) << "libpq loaded at start";
    t.send_keys({"C-Escape"});
    EXPECT_TRUE(t.wait_for("exit=")) << t.capture();
  }
}

} // namespace

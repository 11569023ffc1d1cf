// Tagomatic: runs in the current directory, which holds the data files.
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "shell/shell.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main() {
  std::error_code ec;
  std::string program_dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
  try {
    TerminalConsole terminal;
    SystemClock clock;
    Platform pf(terminal, clock, ".");
    pf.program_dir = program_dir;
    return run_program(pf);
  } catch (const std::exception& e) {
    // The terminal has been handed back by now.
    std::fprintf(stderr, "tagomatic: %s\n", e.what());
    return 1;
  }
}

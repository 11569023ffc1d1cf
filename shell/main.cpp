// Tagomatic: runs in the current directory, which holds the data files.
// "tagomatic view FILE" shows a text file (a report saved earlier) in the
// report viewer and ends when the viewer is left; it needs no data files.
#include "platform/clock.h"
#include "platform/core_dumps.h"
#include "platform/owner_setting.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "platform/text_lines.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  switch_off_core_dumps(std::getenv(kCoreDumpsSetting));
  std::error_code ec;
  std::string program_dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
  std::string view_file;
  if (argc >= 2 && std::strcmp(argv[1], "view") == 0) {
    if (argc != 3) {
      std::fprintf(stderr, "usage: tagomatic view FILE\n");
      return 2;
    }
    view_file = argv[2];
    TextFile probe(view_file);
    if (!probe.is_open()) {
      std::fprintf(stderr, "tagomatic: %s: %s\n", view_file.c_str(),
                   probe.open_error() == ENODEV ? "not a regular file" : std::strerror(probe.open_error()));
      return 1;
    }
  } else if (argc > 1) {
    std::fprintf(stderr, "usage: tagomatic [view FILE]\n");
    return 2;
  }
  // A password file others may read is refused before anything else, as ssh
  // refuses such a private key. The viewer needs no data files.
  if (std::string why = owner_setting_problem(); view_file.empty() && !why.empty()) {
    std::fprintf(stderr, "tagomatic: %s\n", why.c_str());
    return 1;
  }
  try {
    TerminalConsole terminal;
    SystemClock clock;
    Platform pf(terminal, clock, ".");
    pf.program_dir = program_dir;
    return view_file.empty() ? run_program(pf) : run_viewer(pf, view_file);
  } catch (const std::exception& e) {
    // The terminal has been handed back by now.
    std::fprintf(stderr, "tagomatic: %s\n", e.what());
    return 1;
  }
}

// Runs procedures headlessly: scripted keys, a fixed clock, a temporary
// working directory; the screen, files and output read back afterwards.
#pragma once
#include "core/app.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/script_console.h"
#include "shell/shell.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tago-XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    path = p ? p : tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

constexpr const char* kTestOwnerPassword = "test-owner-password";

struct Harness {
  TempDir dir;
  ScriptConsole keys;
  FixedClock clock{DateTime{2026, 12, 20, 22, 45, 7}};
  Platform pf{keys, clock, dir.path.string()};
  std::unique_ptr<App> app;
  bool ended = false; // the program ended (GO_DOS, a stop box quit)

  Harness() {
    pf.files.set_owner_password(kTestOwnerPassword);
    pf.program_dir = TAGOMATIC_BINARY_DIR;
    app = std::make_unique<App>(pf);
    install_procedures(*app);
  }

  // Run a procedure until it returns (true) or the script runs out (false).
  bool run(const std::function<void(App&)>& proc) {
    try {
      proc(*app);
      return true;
    } catch (const ScriptEnd&) {
      return false;
    } catch (const ProgramEnd&) {
      ended = true;
      return true;
    }
  }

  // The screen as it was when the script ran out (or as it is now).
  const Screen& screen() const { return keys.last_screen ? *keys.last_screen : pf.screen; }
  std::string text(int row, int col, int len) const { return screen().text(row, col, len); }
  uint8_t attr(int row, int col) const { return screen().attr_at(row, col); }
};

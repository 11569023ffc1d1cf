// Files the program may not read or write, and a directory it may not write:
// the stop box names the file and says why. Run as an unprivileged user
// (a child that gives up root when the tests run as root), since root
// passes every permission check.
#include "platform/keys.h"
#include "platform/picture.h"
#include "shell/shell.h"
#include "shell_fixture.h"
#include "unprivileged.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
// The stop box's message as an unprivileged program start in `dir` sees it.
std::string stop_message_in(const std::string& dir) {
  return as_unprivileged(dir, [&] {
    std::string seen = "(no stop box)";
    ScriptConsole keys;
    FixedClock clock{DateTime{2026, 12, 20, 9, 0, 0}};
    Platform pf(keys, clock, dir);
    pf.files.set_owner_password(kTestOwnerPassword);
    keys.probe([&](const Screen& s) { seen = pic::trim(s.text(13, 17, 48)); });
    keys.key(key::Esc);
    try {
      run_program(pf);
    } catch (const ScriptEnd&) {
    }
    return seen;
  });
}

TEST(Permissions, UnreadableUnwritableFilesAndAReadOnlyDirectoryStopWithTheirPrefix) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    const char* message;
  } cases[] = {
      {"log file read-only", [](const fs::path& d) { chmod((d / "FED_LOG.DAT").c_str(), 0400); },
       "Fed_log: ACCESS DENIED"},
      {"recipients without any permission", [](const fs::path& d) { chmod((d / "FED_TO.DAT").c_str(), 0); },
       "Fed_to: ACCESS DENIED"},
      {"read-only directory", [](const fs::path& d) { chmod(d.c_str(), 0555); }, "Fed_from: ACCESS DENIED"},
  };
  for (const Case& c : cases) {
    Harness h;
    deliver_options(h);
    h.keys.key(key::CtrlEsc);
    ASSERT_TRUE(h.run(TAGOMATC)); // every file created
    h.app.reset();
    c.spoil(h.dir.path);
    EXPECT_EQ(c.message, stop_message_in(h.dir.path.string())) << c.what;
    chmod(h.dir.path.c_str(), 0700); // so that the directory can be removed
  }
}
} // namespace

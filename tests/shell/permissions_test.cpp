// Files the program may not read or write, and a directory it may not write:
// the stop box names the file and says why. Run as an unprivileged user
// (a child that gives up root when the tests run as root), since root
// passes every permission check.
#include "fixtures/shell_fixture.h"
#include "platform/screen/keys.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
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
    EXPECT_EQ(c.message, start_unprivileged(h.dir.str(), key::Esc)) << c.what;
    chmod(h.dir.path.c_str(), 0700); // so that the directory can be removed
  }
}
} // namespace

// tagomatic-setup: a step that fails is reported with its own cause.
#include "harness.h"
#include "process.h"
#include "unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(Setup, AFileThatCannotBeCreatedIsReportedWithTheCause) {
  TempDir dir;
  // A directory the setup may not write in (an unprivileged user: root
  // writes anywhere).
  chmod(dir.path.c_str(), 0555);
  std::string err = as_unprivileged(dir.path.string(), [&] {
    setenv("TAGOMATIC_OWNER_PASSWORD", kTestOwnerPassword, 1);
    Ran r = run_process({std::string(TAGOMATIC_BINARY_DIR) + "/tagomatic-setup", dir.path.string()});
    return std::to_string(r.status) + " " + r.err;
  });
  chmod(dir.path.c_str(), 0700);
  EXPECT_EQ(err, "1 tagomatic-setup: FED_CTL.DAT: ACCESS DENIED\n");
}

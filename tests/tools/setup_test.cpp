// tagomatic-setup: a step that fails is reported with its own cause and
// leaves nothing half made.
#include "fixtures/env.h"
#include "fixtures/unprivileged.h"
#include "harness.h"
#include "process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(Setup, AFileThatCannotBeCreatedIsReportedWithTheCause) {
  TempDir dir;
  // A directory the setup may not write in (an unprivileged user: root
  // writes anywhere).
  chmod(dir.path.c_str(), 0555);
  std::string err = as_unprivileged(dir.path.string(), [&] {
    setenv("TAGOMATIC_OWNER_PASSWORD", kTestOwnerPassword, 1);
    Ran r = run_process({kSetup, dir.path.string()});
    return std::to_string(r.status) + " " + r.err;
  });
  chmod(dir.path.c_str(), 0700);
  EXPECT_EQ(err, "1 tagomatic-setup: FED_CTL.DAT: ACCESS DENIED\n");
}

// A password that cannot be written (here: no file may grow, as on a full
// disk) leaves no owner file behind, so the next run can write one.
TEST(Setup, AnOwnerFileThatCannotBeWrittenIsNotLeftBehind) {
  TempDir config, dir;
  EnvVar xdg("XDG_CONFIG_HOME", config.path.string());
  EnvVar pw("TAGOMATIC_OWNER_PASSWORD", std::nullopt);
  const std::string owner = config.file("tagomatic/owner");
  Ran full = run_process(
      {"/bin/sh", "-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"", kSetup, dir.path.string()});
  EXPECT_EQ(1, full.status);
  EXPECT_EQ("tagomatic-setup: cannot write the owner password setting " + owner + "\n", full.err);
  EXPECT_NE(0, access(owner.c_str(), F_OK));

  Ran next = run_process({kSetup, dir.path.string()});
  EXPECT_EQ(0, next.status) << next.err;
  struct stat st {};
  ASSERT_EQ(0, stat(owner.c_str(), &st));
  EXPECT_EQ(25, st.st_size); // 24 characters and the line end
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

// tagomatic-setup: a step that fails is reported with its own cause and
// leaves nothing half made; the owner password is never made anew for files
// enciphered under another, and the setup says where it is kept.
#include "fixtures/env.h"
#include "fixtures/harness.h"
#include "fixtures/process.h"
#include "fixtures/unprivileged.h"
#include "platform/secrets/owner_setting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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
  EXPECT_EQ(0600u, st.st_mode & 07777);
  // 24 random characters, marked as the setup's own.
  const OwnerSetting s = read_owner_setting();
  EXPECT_EQ(s.problem, "");
  EXPECT_EQ(s.password.size(), 24u);
  EXPECT_EQ(s.made, OwnerSecret::Random);
  EXPECT_EQ(read_file(owner), owner_file_text(s.password));
}

namespace {
// Every file of a directory with its bytes.
std::map<std::string, std::string> contents(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    out[e.path().filename().string()] = read_file(e.path().string());
  return out;
}
} // namespace

// Files enciphered under an owner password that is not set here: a new
// random password would leave every record unreadable. The setup says so,
// how to set the password, and changes nothing: no owner file, no file in
// DIR made or touched.
TEST(Setup, EncipheredFilesWithoutTheirPasswordAreLeftAlone) {
  struct Case {
    const char* what;
    std::vector<const char*> removed; // from a prepared directory
    const char* names;
  };
  const Case cases[] = {
      {"the options and the recipients", {}, "FED_CTL.DAT and DIR/FED_TO.DAT are"},
      {"the recipients without the options", {"FED_CTL.DAT"}, "FED_TO.DAT is"},
      {"the options alone", {"FED_TO.DAT", "PRINTCTL.DAT"}, "FED_CTL.DAT is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir config, dir;
    EnvVar xdg("XDG_CONFIG_HOME", config.path.string());
    {
      EnvVar pw("TAGOMATIC_OWNER_PASSWORD", kTestOwnerPassword);
      ASSERT_EQ(run_process({kSetup, dir.path.string()}).status, 0);
    }
    for (const char* name : c.removed)
      std::filesystem::remove(dir.file(name));
    const auto before = contents(dir);
    EnvVar pw("TAGOMATIC_OWNER_PASSWORD", std::nullopt);
    Ran r = run_process({kSetup, dir.path.string()});
    EXPECT_EQ(r.status, 1);
    const std::string owner = config.file("tagomatic/owner");
    std::string names = c.names;
    for (size_t at; (at = names.find("DIR")) != std::string::npos;)
      names.replace(at, 3, dir.str());
    EXPECT_EQ(r.err, "tagomatic-setup: " + dir.file(names) +
                         " enciphered with an owner password that is not set here; set the password they "
                         "were made with in TAGOMATIC_OWNER_PASSWORD or as the first line of " +
                         owner + " (chmod 600 " + owner +
                         "), then run tagomatic-setup again; nothing was changed\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(owner)) << "no new password";
    EXPECT_EQ(contents(dir), before);
  }
}

// The setup says where the owner password is and that it goes with every
// backup of the data files: without it their records cannot be read.
TEST(Setup, TellsWhereTheOwnerPasswordIsToBeBackedUp) {
  TempDir config, dir;
  EnvVar xdg("XDG_CONFIG_HOME", config.path.string());
  const std::string owner = config.file("tagomatic/owner");
  {
    EnvVar pw("TAGOMATIC_OWNER_PASSWORD", std::nullopt);
    Ran first = run_process({kSetup, dir.path.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("owner password setting written to " + owner + "\n"), std::string::npos);
    const std::string told = "the owner password is in " + owner +
                             ": back it up with the data files; without it their records cannot be read; "
                             "give every station that shares them a copy of the whole file\n";
    EXPECT_TRUE(first.out.ends_with(told)) << first.out;
    Ran again = run_process({kSetup, dir.path.string()}); // the password file is there now
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, told);
  }
  TempDir other;
  EnvVar pw("TAGOMATIC_OWNER_PASSWORD", kTestOwnerPassword);
  Ran r = run_process({kSetup, other.path.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("the owner password is taken from TAGOMATIC_OWNER_PASSWORD: keep it with every "
                              "backup of the data files; without it their records cannot be read\n"))
      << r.out;
}

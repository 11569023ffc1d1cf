// The owner password file: refused when others may read it (as ssh refuses
// such a private key), read without its trailing blanks; the program and the
// setup command stop on a bad file with a message that names it and the fix.
#include "fixtures/env.h"
#include "fixtures/harness.h"
#include "platform/secrets/owner_setting.h"
#include "tmux/tmux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
// A configuration home with the owner file holding `text` at `mode`.
struct OwnerFile {
  TempDir home;
  EnvVar xdg{"XDG_CONFIG_HOME", home.path.string()};
  EnvVar pw{"TAGOMATIC_OWNER_PASSWORD", std::nullopt};
  std::string path = (home.path / "tagomatic" / "owner").string();
  OwnerFile(const std::string& text, mode_t mode) {
    fs::create_directories(home.path / "tagomatic");
    write_file(path, text);
    chmod(path.c_str(), mode);
  }
};

TEST(OwnerSetting, AFileOthersMayReadIsRefusedWithItsNameAndTheFix) {
  struct Case {
    mode_t mode;
    bool refused;
  } cases[] = {{0600, false}, {0400, false}, {0644, true}, {0640, true},
               {0666, true},  {0604, true},  {0620, true}, {0700, false}};
  for (const Case& c : cases) {
    OwnerFile f("secret\n", c.mode);
    OwnerSetting s = read_owner_setting();
    if (c.refused) {
      EXPECT_EQ(s.password, "") << std::oct << c.mode;
      EXPECT_NE(s.problem.find(f.path), std::string::npos) << s.problem;
      EXPECT_NE(s.problem.find("chmod 600 " + f.path), std::string::npos) << s.problem;
      EXPECT_EQ(owner_password(), "");
    } else {
      EXPECT_EQ(s.password, "secret") << std::oct << c.mode;
      EXPECT_EQ(s.problem, "");
    }
  }
  // The environment variable is the setting when it is there.
  OwnerFile f("secret\n", 0644);
  EnvVar pw("TAGOMATIC_OWNER_PASSWORD", "from env");
  EXPECT_EQ(read_owner_setting().password, "from env");
  EXPECT_EQ(owner_setting_problem(), "");
}

TEST(OwnerSetting, TrailingBlanksAndCrAreNotPartOfThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"secret\n", "secret"},         {"secret", "secret"},           {"secret \r\n", "secret"},
      {"secret\t\r\nnext", "secret"}, {"  sec ret  \n", "  sec ret"}, {"\n", ""},
  };
  for (const auto& [text, password] : cases) {
    OwnerFile f(text, 0600);
    EXPECT_EQ(read_owner_setting().password, password) << testing::PrintToString(std::string(text));
  }
}

// Only the file the setup wrote for its random secret, whole, says that the
// secret is random: its second line is bound to the secret, so a password
// typed into the file by hand (or changed there) counts as chosen, and so
// does every password of the environment variable.
TEST(OwnerSetting, OnlyTheSetupsOwnFileMarksARandomSecret) {
  const std::string secret = "Kq3vHt8ZpW2nXcR7mB4dJf9s";
  const std::string text = owner_file_text(secret);
  const std::string mark = text.substr(text.find('\n') + 1);
  ASSERT_EQ(mark.back(), '\n');
  const struct {
    const char* what;
    std::string text;
    OwnerSecret made;
  } cases[] = {
      {"as the setup wrote it", text, OwnerSecret::Random},
      {"its lines ended by CR LF", secret + "\r\n" + mark.substr(0, mark.size() - 1) + "\r\n",
       OwnerSecret::Random},
      {"without the line end of the mark", text.substr(0, text.size() - 1), OwnerSecret::Random},
      {"the secret alone", secret + "\n", OwnerSecret::Chosen},
      {"the password changed by hand", "my own password\n" + mark, OwnerSecret::Chosen},
      {"the secret with one letter changed", "X" + secret.substr(1) + "\n" + mark, OwnerSecret::Chosen},
      {"the mark of another secret", secret + "\n" + owner_file_text("Kq3vHt8ZpW2nXcR7mB4dJf9t").substr(25),
       OwnerSecret::Chosen},
      {"a mark without its digest", secret + "\n" + mark.substr(0, mark.rfind(' ') + 1) + "\n",
       OwnerSecret::Chosen},
      {"the mark on the third line", secret + "\n\n" + mark, OwnerSecret::Chosen},
      {"no password, only the mark", "\n" + mark, OwnerSecret::Chosen},
  };
  for (const auto& c : cases) {
    OwnerFile f(c.text, 0600);
    const OwnerSetting s = read_owner_setting();
    EXPECT_EQ(s.made, c.made) << c.what;
    EXPECT_EQ(s.problem, "") << c.what;
  }
  OwnerFile f(text, 0600);
  EXPECT_EQ(read_owner_setting().password, secret);
  EnvVar pw("TAGOMATIC_OWNER_PASSWORD", secret);
  EXPECT_EQ(read_owner_setting().made, OwnerSecret::Chosen) << "the variable is set by a person";
}

TEST(OwnerSetting, NoFileIsNoProblemButADirectoryIs) {
  OwnerFile f("x\n", 0600);
  fs::remove(f.path);
  EXPECT_EQ(read_owner_setting().problem, "");
  fs::create_directory(f.path);
  EXPECT_NE(read_owner_setting().problem.find("not a regular file"), std::string::npos);
}

// The program refuses to start, and the setup command neither starts nor
// replaces the file (the data files are enciphered under what it holds).
TEST(OwnerSetting, TheProgramAndTheSetupStopOnAFileOthersMayRead) {
  const std::string bin = TAGOMATIC_BINARY_DIR;
  OwnerFile f("kept password\n", 0644);
  TempDir work;
  int status = -1;
  std::string out = tmux_test::run(
      {"sh", "-c", "cd '" + work.path.string() + "' && '" + bin + "/tagomatic' 2>&1 </dev/null"}, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "tagomatic: the owner password file " + f.path + " may be read or changed by others (mode " +
                     "0644); allow its owner alone: chmod 600 " + f.path + "\n");
  out = tmux_test::run({"sh", "-c", "'" + bin + "/tagomatic-setup' '" + work.path.string() + "' 2>&1"},
                       &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("chmod 600 " + f.path), std::string::npos) << out;
  EXPECT_EQ(read_file(f.path), "kept password\n");
  EXPECT_FALSE(fs::exists(work.path / "FED_CTL.DAT"));
}
} // namespace

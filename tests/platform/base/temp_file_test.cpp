// A station's temporary file: made in $TMPDIR without a name, and a failure
// to make it named by the code every other file operation gives.
#include "fixtures/env.h"
#include "fixtures/harness.h"
#include "platform/base/errors.h"
#include "platform/base/temp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file lies in $TMPDIR (on its file system) but has no name there, so
// nothing is left behind whatever ends the process; it is read and written
// through its descriptor, by its owner only.
TEST(TempFile, IsMadeInTmpdirWithoutAName) {
  TempDir dir;
  EnvVar tmp("TMPDIR", dir.path.string());
  TempFile f("#CON#", ".$$$");
  ASSERT_EQ(0, f.error());
  ASSERT_TRUE(f.is_open());
  EXPECT_EQ(0, f.write("report"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  char back[6] = {};
  EXPECT_EQ(6, pread(f.fd(), back, sizeof back, 0));
  EXPECT_EQ("report", std::string(back, sizeof back));
  struct stat file {
  }, there{};
  ASSERT_EQ(0, fstat(f.fd(), &file));
  ASSERT_EQ(0, stat(dir.path.c_str(), &there));
  EXPECT_EQ(there.st_dev, file.st_dev);
  EXPECT_EQ(0600u, file.st_mode & 0777);
  EXPECT_EQ(0u, file.st_nlink);
}

TEST(TempFile, AFailureIsNamedAsForEveryOtherFile) {
  TempDir dir;
  dir.write("plain", "x");
  struct Case {
    std::string tmpdir;
    int code;
  };
  const Case cases[] = {
      {dir.file("missing"), err::PathNotFound},
      {dir.file("plain"), err::PathNotFound},                               // not a directory
      {dir.path.string() + "/" + std::string(300, 'd'), err::PathNotFound}, // a name too long
  };
  for (const Case& c : cases) {
    EnvVar tmp("TMPDIR", c.tmpdir);
    TempFile f("KEY", ".###");
    EXPECT_EQ(c.code, f.error()) << c.tmpdir.substr(0, 80);
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(c.code, f.write("x"));
  }
}

} // namespace

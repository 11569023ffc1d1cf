// A station's temporary file: made in $TMPDIR, gone with the object, and a
// failure to make it named by the code every other file operation gives.
#include "fixtures/env.h"
#include "harness.h"
#include "platform/errors.h"
#include "platform/temp_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(TempFile, IsMadeInTmpdirAndGoesWithTheObject) {
  TempDir dir;
  EnvVar tmp("TMPDIR", dir.path.string());
  std::string path;
  {
    TempFile f("#CON#", ".$$$");
    ASSERT_EQ(0, f.error());
    path = f.path();
    EXPECT_EQ(dir.path.string(), path.substr(0, path.rfind('/')));
    EXPECT_EQ(0, f.write("report"));
    EXPECT_EQ(0, access(path.c_str(), F_OK));
  }
  EXPECT_NE(0, access(path.c_str(), F_OK));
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
    EXPECT_TRUE(f.path().empty());
    EXPECT_EQ(c.code, f.write("x"));
  }
}

} // namespace

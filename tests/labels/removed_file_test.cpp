// A data file removed (or renamed) under a running station, by a user
// tidying the directory or another program: the station's next write is
// told as what happened, not as "ACCESS DENIED", which reads as permissions;
// nothing is logged or numbered, and the airbill itself is printed.
#include "fixtures/print_fixture.h"
#include "fixtures/screens.h"
#include "labels/labels.h"
#include "platform/screen/keys.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(RemovedFile, ALoggedAirbillSaysTheFileWasRemoved) {
  struct Case {
    const char* file;
    bool renamed;
    const char* told;
  };
  const Case cases[] = {
      {"FED_LOG.DAT", false, "Log: FILE REMOVED WHILE OPEN"},
      {"FED_LOG.DAT", true, "Log: FILE REMOVED WHILE OPEN"},
      {"FED_CTL.DAT", false, "Ctl: FILE REMOVED WHILE OPEN"},
  };
  for (const Case& c : cases) {
    PrintDesk d;
    const std::string path = d.h.dir.file(c.file);
    if (c.renamed)
      std::filesystem::rename(path, path + ".old");
    else
      std::filesystem::remove(path);
    std::string message;
    d.h.keys.probe([&](const Screen& s) { message = stop_message(s); });
    d.h.keys.key(key::Enter);
    ASSERT_TRUE(d.h.run(FED_LABEL)) << c.file;
    EXPECT_EQ(c.told, message) << c.file << (c.renamed ? " renamed" : " removed");
    EXPECT_EQ(pic::get(d.db.CTL.AIRBILL, 11), "00000000041") << c.file;
    EXPECT_EQ(d.out(), expected_stream("usa.bin")) << c.file;
  }
}

} // namespace

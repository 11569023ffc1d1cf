// The check of a typed device name: a printer stays in the working directory;
// a report's disk file may be anywhere the user names; no name holds a
// control character.
#include "platform/print/device.h"

#include <gtest/gtest.h>

namespace {
TEST(DeviceName, APrinterNameStaysInTheWorkingDirectory) {
  struct Case {
    const char* name;
    const char* printer;   // the problem for a printer
    const char* disk_file; // the problem for a report's disk file
  } cases[] = {
      {"LPT1", "", ""},
      {"com2", "", ""},
      {"NUL", "", ""},
      {"OUT", "", ""},
      {"+OUT", "", ""},
      {"*+OUT", "", ""},
      {"  LPT1  ", "", ""},
      {"AIRBILL.PRN", "", ""},
      {"a..b", "", ""},
      {"", "", ""},
      {"../x", "NO PATHS: / \\ ..", ""},
      {"/x", "NO PATHS: / \\ ..", ""},
      {"+/x", "NO PATHS: / \\ ..", ""},
      {"*/tmp/report.txt", "NO PATHS: / \\ ..", ""},
      {"dir/x", "NO PATHS: / \\ ..", ""},
      {"..\\x", "NO PATHS: / \\ ..", ""},
      {"..", "NO PATHS: / \\ ..", ""},
      {".", "NO PATHS: / \\ ..", ""},
      {"a\nb", "NO CONTROL CODES", "NO CONTROL CODES"},
      {"/tmp/a\nb", "NO CONTROL CODES", "NO CONTROL CODES"},
      {"x\x1b", "NO CONTROL CODES", "NO CONTROL CODES"},
      {"LPT1\n", "", ""}, // trailing line ends are trimmed, as when the name is opened
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device_name_problem(c.name), c.printer) << testing::PrintToString(std::string(c.name));
    EXPECT_EQ(device_name_problem(c.name, true), c.disk_file) << testing::PrintToString(std::string(c.name));
    EXPECT_LE(device_name_problem(c.name).size(), 17u);
  }
  EXPECT_EQ(device_name_problem(std::string("a\0b", 3)), "NO CONTROL CODES");
}
} // namespace

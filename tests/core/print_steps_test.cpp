// The steps the printing procedures share: the "+" that makes a report
// append to what its pre-open wrote (put in where the device name reads it,
// taken off again afterwards), and what the user is told of a report that
// did not reach its device.
#include "core/print_steps.h"
#include "platform/print/device.h"

#include <gtest/gtest.h>

namespace {

TEST(AppendPrefix, AppendsToTheNamedDeviceAndPutsTheNameBack) {
  struct Case {
    std::string device, during;
  };
  const Case cases[] = {
      {"REP.TXT", "+REP.TXT"},    {"+REP.TXT", "+REP.TXT"}, {"*REP.TXT", "*+REP.TXT"},
      {"*+REP.TXT", "*+REP.TXT"}, {"LPT1", "+LPT1"},        {"", "+"},
  };
  for (const Case& c : cases) {
    std::string device = c.device;
    {
      AppendPrefix plus(device);
      EXPECT_EQ(c.during, device) << c.device;
      const DeviceName dn = parse_device_name(device);
      EXPECT_TRUE(dn.append) << c.device;
      EXPECT_EQ(parse_device_name(c.device).name, dn.name) << c.device;
      EXPECT_EQ(parse_device_name(c.device).no_footer, dn.no_footer) << c.device;
    }
    EXPECT_EQ(c.device, device);
  }
}

// What the notice says of a report that did not reach its device.
TEST(TroubleMessage, SaysWhatHappenedAndWhereTheOutputWent) {
  const struct {
    Landing landing;
    int code;
    const char* device;
    const char* message;
  } cases[] = {
      {Landing::Device, 0, "LPT1", ""},
      {Landing::StandardPrinter, err::FileNotFound, "LPT1",
       "Printer LPT1: FILE NOT FOUND - printed on the standard printer"},
      {Landing::Nowhere, err::FileNotFound, "+LPT1", "Printer LPT1: FILE NOT FOUND - nothing was printed"},
      {Landing::Part, err::IoError, " *+COM1 ", "Printer COM1: DISK I/O ERROR - printed only in part"},
  };
  for (const auto& c : cases) {
    DeviceTrouble t;
    ErrorState e;
    if (c.code) e.set(c.code);
    t.note(e);
    t.landing = c.landing;
    EXPECT_EQ(trouble_message(t, c.device), c.message);
    EXPECT_EQ(t.printed(), c.landing == Landing::Device || c.landing == Landing::StandardPrinter);
  }
}

} // namespace

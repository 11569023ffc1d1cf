// The "+" that makes a report append to what its pre-open wrote: put in
// where the device name reads it, taken off again afterwards.
#include "platform/device.h"
#include "platform/print_steps.h"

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

} // namespace

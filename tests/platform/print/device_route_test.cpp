// Where each device name leads, without a spooler: the printer table first,
// then NUL, the parallel ports (the standard printer where this machine has
// none), the serial ports and files; and how that is said to a person.
#include "platform/print/device.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceRoute, EachNameLeadsWhereTheTableAndThePortsSay) {
  TempDir d;
  DeviceMap m;
  m.parallel = d.file("lp");
  m.usb_parallel = d.file("usblp");
  m.serial = d.file("ttyS");
  m.spooler = false;
  m.printers = {{"FEDX", "FedEx-desk2", 1}, {"LPT3", "Epson_LQ-590", 2}};
  write_file(d.file("lp0"), "");    // LPT1 and PRN: a parallel port
  write_file(d.file("usblp1"), ""); // LPT2: a USB one
  Devices devices(d.str(), m);
  using K = DeviceRoute::Kind;
  const struct {
    const char* name;
    K kind;
    std::string target;
    std::string said;
  } cases[] = {
      {"FEDX", K::Queue, "FedEx-desk2", "queue FedEx-desk2 (the print spooler is not asked here)"},
      {" +fedx ", K::Queue, "FedEx-desk2", "queue FedEx-desk2 (the print spooler is not asked here)"},
      {"LPT3", K::Queue, "Epson_LQ-590", "queue Epson_LQ-590 (the print spooler is not asked here)"},
      {"PRN", K::Port, d.file("lp0"), d.file("lp0")},
      {"lpt1", K::Port, d.file("lp0"), d.file("lp0")},
      {"LPT2", K::Port, d.file("usblp1"), d.file("usblp1")},
      {"COM2", K::Port, d.file("ttyS1"), d.file("ttyS1")},
      {"NUL", K::Discard, "", "nowhere: discarded"},
      {"con", K::Screen, "con", "the screen: a print preview"},
      {"*+OUT", K::File, "OUT", "file OUT in the working directory"},
      {"/tmp/r.txt", K::File, "/tmp/r.txt", "file /tmp/r.txt"},
      {"  ", K::None, "", "nothing: no name"},
  };
  for (const auto& c : cases) {
    const DeviceRoute r = devices.route(c.name);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(devices.describe(c.name), c.said) << c.name;
  }
  // Without the table, LPT3 has no port here: the standard printer, a file.
  m.printers.clear();
  m.standard_printer = d.file("stdprn");
  devices.set_map(m);
  EXPECT_EQ(devices.route("LPT3").kind, K::StandardPrinter);
  EXPECT_EQ(devices.describe("LPT3"), "the standard printer, " + d.file("stdprn"));
  ErrorState err;
  DeviceSink s = devices.open("LPT3", err);
  EXPECT_FALSE(err.failed()) << "no port here is no error";
  EXPECT_FALSE(s.standing_in());
  EXPECT_EQ(s.write("x"), 0);
  EXPECT_EQ(s.close(), 0);
  EXPECT_EQ(read_file(d.file("stdprn")), "x");
}

} // namespace

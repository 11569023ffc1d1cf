// Where a report's bytes went: the device named, the standard printer in its
// place, part of them, or none. A printer took them when the file or device
// was written and closed without an error.
#include "platform/print/device.h"
#include "platform/print/report.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Ports that are files of `d`; no spooler; the standard printer a file of
// `d` when `standard` is given, else none.
DeviceMap ports_in(const TempDir& d, const char* standard = nullptr) {
  DeviceMap m;
  m.parallel = d.file("lp");
  m.usb_parallel = d.file("usblp");
  m.serial = d.file("ttyS");
  m.spooler = false;
  if (standard) m.standard_printer = d.file(standard);
  return m;
}

const ReportSection kBody{3, {{0, 0, 5, "hello"}, {2, 0, 5, "world"}}};

TEST(ReportLanding, WhereTheBytesWent) {
  const struct {
    const char* what;
    const char* device;
    const char* standard; // the standard printer's file, or none
    Landing landing;
    const char* error;
  } cases[] = {
      {"a file", "OUT", nullptr, Landing::Device, ""},
      {"NUL", "NUL", nullptr, Landing::Device, ""},
      {"a port that is there", "LPT1", nullptr, Landing::Device, ""},
      // A parallel port this machine lacks is the standard printer: no error.
      {"no port, a standard printer", "LPT2", "stdprn", Landing::Device, ""},
      {"a file that cannot be opened, a standard printer", "ADIR", "stdprn", Landing::StandardPrinter,
       "ACCESS DENIED"},
      {"no port, no standard printer", "LPT2", nullptr, Landing::Nowhere, "FILE NOT FOUND"},
      {"a directory, no standard printer", "ADIR", nullptr, Landing::Nowhere, "ACCESS DENIED"},
      {"a device that takes nothing", "FULL", nullptr, Landing::Nowhere, "DISK FULL"},
      {"a standard printer that takes nothing", "LPT2", "FULL", Landing::Nowhere, "DISK FULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    write_file(d.file("lp0"), "");
    fs::create_directory(d.path / "ADIR");
    fs::create_symlink("/dev/full", d.path / "FULL");
    Devices devices(d.str(), ports_in(d, c.standard));
    ErrorState err;
    Report r(devices, err);
    r.open(c.device, ReportDecl{});
    r.print(kBody);
    r.close();
    EXPECT_EQ(r.landing(), c.landing);
    EXPECT_EQ(err.text, c.error);
  }
}

// The device stops taking bytes in the middle: a printer on a FIFO whose
// reader goes away after the first few. Part of the report was printed.
TEST(ReportLanding, AWriteThatFailsAfterSomeBytesIsPart) {
  TempDir d;
  ASSERT_EQ(mkfifo(d.file("lp0").c_str(), 0600), 0);
  const int rfd = ::open(d.file("lp0").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rfd, 0);
  Devices devices(d.str(), ports_in(d));
  ErrorState err;
  Report r(devices, err);
  r.open("LPT1", ReportDecl{});
  // The reader takes a little, then leaves; the pipe's buffer has taken more.
  std::thread reader([rfd] {
    char buf[100];
    int flags = fcntl(rfd, F_GETFL);
    fcntl(rfd, F_SETFL, flags & ~O_NONBLOCK);
    while (::read(rfd, buf, sizeof buf) <= 0) {
    }
    ::close(rfd);
  });
  const ReportSection line{1, {{0, 0, 79, "x"}}};
  std::vector<std::string> values{std::string(79, 'x')};
  for (int i = 0; i < 20000 && !err.failed(); ++i) // 1.6 MB, far past any pipe's buffer
    r.print(line, values);
  r.close();
  reader.join();
  EXPECT_EQ(r.landing(), Landing::Part);
  EXPECT_EQ(err.text, "ACCESS DENIED");
}

} // namespace

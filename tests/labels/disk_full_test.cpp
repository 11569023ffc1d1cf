// A full or failing disk (made through the file service's write-fault seam,
// or a printer device that is /dev/full): a clear message, nothing of the
// change kept, the files sound, and the same change succeeds once the disk
// is sound again.
#include "fixtures/print_fixture.h"
#include "fixtures/screens.h"
#include "fixtures/sqlite_file.h"
#include "forms/forms.h"
#include "labels/labels.h"
#include "platform/screen/keys.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

struct Fault {
  WriteFault f;
  const char* text;
};
// The first write already fails (the journal), or a later one (the file
// itself, in the middle of the change).
const Fault kFaults[] = {
    {{WriteFault::DiskFull, 0}, "DISK FULL"},
    {{WriteFault::DiskFull, 2}, "DISK FULL"},
    {{WriteFault::IoError, 0}, "DISK I/O ERROR"},
    {{WriteFault::IoError, 3}, "DISK I/O ERROR"},
};

TEST(DiskFull, SenderSave) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(std::string(fault.text) + " after " + std::to_string(fault.f.after));
    PrintDesk d;
    auto edit = [&](const char* name) {
      d.h.keys.keys({key::Enter, key::Enter, key::CtrlHome});
      d.h.keys.type(name);
      d.h.keys.key(key::CtrlEnter);
    };
    std::string message;
    edit("FULL DISK NAME");
    d.h.keys.probe([&](const Screen& s) { message = stop_message(s); });
    d.h.keys.key(key::Enter);
    d.h.pf.files.set_write_fault(fault.f);
    d.h.run(UPD_FED_FROM);
    d.h.pf.files.set_write_fault({});
    EXPECT_EQ(message, fault.text);
    FedRecord stored{};
    d.db.fed_from.get(1, &stored);
    EXPECT_EQ(pic::rtrim(pic::get(stored.F_NAME, 25)), "Pat Sender");
    EXPECT_EQ(sqlite_file::unsound_files(d.h.dir.str()), "");

    edit("SPACE AGAIN");
    EXPECT_TRUE(d.h.run(UPD_FED_FROM));
    d.db.fed_from.get(1, &stored);
    EXPECT_EQ(pic::rtrim(pic::get(stored.F_NAME, 25)), "SPACE AGAIN");
  }
}

TEST(DiskFull, LoggedAirbill) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(std::string(fault.text) + " after " + std::to_string(fault.f.after));
    PrintDesk d;
    std::string message;
    d.h.keys.probe([&](const Screen& s) { message = stop_message(s); });
    d.h.keys.key(key::Enter);
    d.h.pf.files.set_write_fault(fault.f);
    ASSERT_TRUE(d.h.run(FED_LABEL));
    d.h.pf.files.set_write_fault({});
    EXPECT_TRUE(message == std::string("Ctl: ") + fault.text || message == std::string("Log: ") + fault.text)
        << message;
    EXPECT_EQ(d.db.fed_log.records(), 0);
    EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041");
    EXPECT_EQ(sqlite_file::unsound_files(d.h.dir.str()), "");
    ASSERT_TRUE(d.h.run(FED_LABEL));
    ASSERT_EQ(d.log().size(), 1u);
    EXPECT_EQ(pic::get(d.log()[0].AIRBILL, 11), "00000000041");
    EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000044");
  }
}

// A printed form to a device on a full disk says so by name, and is not
// logged: the device did not take it.
TEST(DiskFull, PrinterDeviceOnAFullDisk) {
  PrintDesk d;
  std::filesystem::create_symlink("/dev/full", d.h.dir.path / "FULL");
  set(d.db.CTL.DEVICE, "FULL");
  d.db.fed_ctl.put(&d.db.CTL);
  std::vector<std::string> told;
  d.h.keys.probe([&](const Screen& s) { told = notice_rows(s); });
  d.h.keys.key(key::Enter);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0], "Printer FULL: DISK FULL - nothing was printed");
  EXPECT_EQ(d.db.fed_log.records(), 0);
  EXPECT_EQ(sqlite_file::unsound_files(d.h.dir.str()), "");
}

} // namespace

// The log report to its printer destination when the printer cannot be
// reached: a notice says what happened and where the report went, Esc or
// Enter closes it, and the user is back where they were.
#include "fixtures/log_rig.h"
#include "fixtures/screens.h"
#include "fixtures/spooler.h"
#include "logs/logs.h"
#include "platform/screen/keys.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportNotice, APrinterThatCannotBeReachedIsANoticeNotAStop) {
  NoSpooler no_spooler;
  for (int answer : {key::Esc, key::Enter}) {
    SCOPED_TRACE(key::name(answer));
    LogDesk d;
    DeviceMap ports;
    ports.parallel = d.h.dir.file("lp"); // LPT1: no such port
    d.h.pf.devices.set_map(ports);
    set(d.db.CTL.DEVICE, "LPT1");
    d.add_entries(7, 1, 3);
    d.h.keys.keys({key::Enter, key::Enter}); // "Printer", then begin
    std::vector<std::string> told;
    d.h.keys.pause();
    d.h.keys.probe([&](const Screen& s) { told = notice_rows(s); });
    d.h.keys.key(answer);
    d.app.REPORT_SCOPE = "Menu";
    ASSERT_TRUE(d.h.run(PRINT_LOG));
    EXPECT_FALSE(d.h.ended) << "a notice never ends the program";
    EXPECT_EQ(told, std::vector<std::string>{"Printer LPT1: FILE NOT FOUND - nothing was printed"});
    EXPECT_EQ(d.app.FORM_REQUEST, 0);
    EXPECT_EQ(d.h.pf.err.text, "FILE NOT FOUND");
  }
}

} // namespace

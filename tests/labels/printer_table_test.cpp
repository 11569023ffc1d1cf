// A desk's printers as a Linux desk has them: the station's printer table
// sends a device name to a spooler queue of any length, each airbill is one
// job on it, and what the spooler says of a queue is known when the airbill
// is printed: a queue that is stopped or refuses jobs prints nothing, which
// the user is told, and such an airbill is neither logged nor numbered. With
// a private scheduler whose raw queues print into files.
#include "fixtures/log_rig.h"
#include "fixtures/screens.h"
#include "fixtures/spooler.h"
#include "labels/labels.h"
#include "labels/recipient_list.h"
#include "logs/logs.h"
#include "platform/screen/keys.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const std::string kAirbillQueue = "FedEx-airbills-on-the-second-desk-by-the-window";
const std::string kReportQueue = "Reports-on-the-plain-paper-printer-in-the-back-office";

// A desk whose printer table sends FEDX to the airbill queue and REPT to the
// report queue; LPT1 and COM1 are files of its directory that are not there.
struct TableDesk : LogDesk {
  explicit TableDesk(PrinterTable table = {{"FEDX", kAirbillQueue, 2}, {"REPT", kReportQueue, 3}}) {
    DeviceMap m;
    m.parallel = h.dir.file("lp");
    m.usb_parallel = h.dir.file("usb-lp");
    m.serial = h.dir.file("ttyS");
    m.printers = std::move(table);
    h.pf.devices.set_map(m);
  }
  void printer(const std::string& device) {
    set(db.CTL.DEVICE, device);
    db.fed_ctl.put(&db.CTL);
  }
  std::string stored_airbill() { return pic::get(stored_options().AIRBILL, 11); }
};

// The user stops typing while the form prints; the notice's text is read,
// its rows joined by blanks (a long message takes two), and Enter closes it.
void answer_notice(Harness& h, std::string& told) {
  h.keys.pause();
  h.keys.probe([&told](const Screen& s) {
    told.clear();
    for (const std::string& row : notice_rows(s))
      told += (told.empty() ? "" : " ") + row;
  });
  h.keys.key(key::Enter);
}

class PrinterTableTest : public testing::Test {
protected:
  void SetUp() override {
    if (std::string why = PrivateSpooler::missing(); !why.empty()) GTEST_SKIP() << why;
    cups.emplace(std::vector<PrivateSpooler::Queue>{{kAirbillQueue}, {kReportQueue}, {"stdprn", true}});
    ASSERT_EQ(cups->error(), "");
  }
  std::optional<PrivateSpooler> cups;
};

// The desk of two long-named queues: airbills on one, reports on the other,
// each exactly as a printer on a port would receive it.
TEST_F(PrinterTableTest, TableNamesSendAirbillsAndReportsToTheirLongNamedQueuesByteForByte) {
  TableDesk d;
  d.printer("fedx"); // names match in any case
  ASSERT_TRUE(d.h.run(FED_LABEL)) << "no notice";
  EXPECT_FALSE(d.h.pf.err.failed()) << d.h.pf.err.text;
  ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
  EXPECT_EQ(cups->printed(kAirbillQueue), expected_stream("usa.bin"));
  EXPECT_EQ(d.db.fed_log.records(), 1) << "a job the spooler accepted is printed";
  EXPECT_EQ(d.stored_airbill(), "00000000044");
  EXPECT_FALSE(fs::exists(d.h.dir.path / "FEDX")) << "no file named FEDX";

  // The same report to a file, then to the report queue by its table name.
  d.add_entries(7, 1, 3);
  d.app.REPORT_SCOPE = "Menu";
  d.printer("OUT");
  d.h.keys.keys({key::Enter, key::Enter}); // Printer, then begin
  ASSERT_TRUE(d.h.run(PRINT_LOG));
  const std::string report = d.out("OUT");
  ASSERT_GT(report.size(), 300u);
  d.printer("REPT");
  d.h.keys.keys({key::Enter, key::Enter});
  ASSERT_TRUE(d.h.run(PRINT_LOG));
  ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
  EXPECT_EQ(cups->printed(kReportQueue), report);
  EXPECT_EQ(cups->printed(kAirbillQueue), expected_stream("usa.bin"))
      << "nothing more on the airbills' queue";
  EXPECT_EQ(cups->printed("stdprn"), "");
  EXPECT_EQ(cups->all_jobs(), 2) << "one job for the airbill, one for the report";
}

// A batch is one job per airbill: the carriage return of the pre-open and
// the form go together, so that no other job can come between them.
TEST_F(PrinterTableTest, OneAirbillIsOneJob) {
  TableDesk d;
  d.printer("FEDX");
  RecRecord r = stock_recipient();
  d.db.fed_to.add(&r);
  d.h.keys.key(key::ShiftF(5)); // three copies
  d.h.keys.keys({'3', key::Enter, key::Enter});
  d.h.keys.pause(); // keys typed ahead while printing are thrown away
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run([](App& a) { look_recp(a, "", "", "", list_mode::kFedExpress, CHOOSE_LABEL); }));
  ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
  const std::string one = expected_stream("usa.bin");
  EXPECT_EQ(cups->printed(kAirbillQueue), one + one + one);
  EXPECT_EQ(cups->all_jobs(), 3);
  EXPECT_EQ(d.db.fed_log.records(), 3);
}

// The queue stops in the middle of a batch: what it printed are whole
// airbills, the airbill it refused is not logged, and the batch stops there
// with it and the rest still marked.
TEST_F(PrinterTableTest, AQueueStoppedInABatchLeavesWholeAirbillsOnly) {
  TableDesk d;
  d.printer("FEDX");
  RecRecord r = stock_recipient();
  d.db.fed_to.add(&r);
  int calls = 0;
  auto stopping = [&](App& a) {
    if (calls++ == 1) {
      ASSERT_TRUE(cups->stop_queue(kAirbillQueue, "Paper jam"));
    }
    CHOOSE_LABEL(a);
  };
  d.h.keys.key(key::ShiftF(5));
  d.h.keys.keys({'3', key::Enter, key::Enter});
  std::string told;
  answer_notice(d.h, told);
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run([&](App& a) { look_recp(a, "", "", "", list_mode::kFedExpress, stopping); }));
  EXPECT_EQ(told, "Printer FEDX: queue " + kAirbillQueue +
                      " is stopped: Paper jam - nothing was printed Not printed, not logged: USA airbill for "
                      "Robin Recipient, Acme Widgets The batch stopped here: 2 airbills are still marked.");
  EXPECT_EQ(calls, 2);
  ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
  EXPECT_EQ(cups->printed(kAirbillQueue), expected_stream("usa.bin")) << "one whole airbill";
  EXPECT_EQ(cups->all_jobs(), 1) << "nothing held on the stopped queue to print some day";
  EXPECT_EQ(cups->printed("stdprn"), "") << "nothing takes a stopped queue's place";
  EXPECT_EQ(d.db.fed_log.records(), 1);
  EXPECT_EQ(d.stored_airbill(), "00000000044");
}

// A queue that is stopped, and one that does not accept jobs, whether the
// table or the queue's own name leads to it: the notice with the spooler's
// reason, nothing printed anywhere, no log entry, the number unchanged.
TEST(PrinterTableRefusing, AStoppedQueueAndOneThatRejectsJobsGiveTheNoticeAndNoLogEntry) {
  if (std::string why = PrivateSpooler::missing(); !why.empty()) GTEST_SKIP() << why;
  const std::string stopped = "Airbills-desk-3-stopped", rejecting = "Airbills-desk-4-rejecting";
  PrivateSpooler cups({{stopped, false, true, true, "Paper jam"},
                       {rejecting, false, false, false, "Out of forms"},
                       {"STOP", false, true, true, "Cover open"},
                       {"stdprn", true}});
  ASSERT_EQ(cups.error(), "");
  const struct {
    const char* device;
    std::string notice;
  } cases[] = {
      {"STP", "Printer STP: queue " + stopped + " is stopped: Paper jam - nothing was printed"},
      {"REJ",
       "Printer REJ: queue " + rejecting + " is not accepting jobs: Out of forms - nothing was printed"},
      {"stop", "Printer stop: queue STOP is stopped: Cover open - nothing was printed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    TableDesk d({{"STP", stopped, 1}, {"REJ", rejecting, 2}});
    d.printer(c.device);
    std::string told;
    answer_notice(d.h, told);
    ASSERT_TRUE(d.h.run(FED_LABEL));
    EXPECT_EQ(told, c.notice + " Not printed, not logged: USA airbill for Robin Recipient, Acme Widgets");
    EXPECT_TRUE(d.app.not_printed);
    EXPECT_EQ(d.db.fed_log.records(), 0);
    EXPECT_EQ(d.stored_airbill(), "00000000041");
  }
  ASSERT_TRUE(cups.wait_until_idle()) << cups.log();
  EXPECT_EQ(cups.all_jobs(), 0);
  for (const std::string& q : {stopped, rejecting, std::string("STOP"), std::string("stdprn")})
    EXPECT_EQ(cups.printed(q), "") << q;
}

// PRN and LPT1..LPT3 on a machine without the port print on the standard
// printer: that is where such a desk's printer is, so no notice and the
// airbill is logged. A table line for LPT1 wins over both.
TEST_F(PrinterTableTest, AParallelPortThisMachineLacksIsTheStandardPrinter) {
  for (const char* device : {"LPT1", "prn"}) {
    SCOPED_TRACE(device);
    const std::string before = cups->printed("stdprn");
    TableDesk d;
    d.printer(device);
    ASSERT_TRUE(d.h.run(FED_LABEL)) << "no notice";
    EXPECT_FALSE(d.h.pf.err.failed()) << d.h.pf.err.text;
    ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
    EXPECT_EQ(cups->printed("stdprn"), before + expected_stream("usa.bin"));
    EXPECT_EQ(d.db.fed_log.records(), 1);
  }
  TableDesk d({{"LPT1", kAirbillQueue, 1}});
  write_file(d.h.dir.file("lp0"), ""); // the port is there, but the table says otherwise
  d.printer("LPT1");
  ASSERT_TRUE(d.h.run(FED_LABEL));
  ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
  EXPECT_EQ(cups->printed(kAirbillQueue), expected_stream("usa.bin"));
  EXPECT_EQ(d.out("lp0"), "");
}

// A table line whose queue the spooler does not have is a printer that
// cannot be opened: the standard printer takes the airbill, and the notice
// says why.
TEST_F(PrinterTableTest, AQueueTheSpoolerLacksFallsBackToTheStandardPrinterAndSaysWhy) {
  TableDesk d({{"FEDX", "FedEx-desk-9", 4}});
  d.printer("FEDX");
  std::string told;
  answer_notice(d.h, told);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  EXPECT_EQ(told,
            "Printer FEDX: the print spooler has no queue FedEx-desk-9 - printed on the standard printer");
  ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
  EXPECT_EQ(cups->printed("stdprn"), expected_stream("usa.bin"));
  EXPECT_EQ(cups->all_jobs(), 1) << "one job on the standard printer, the pre-open's CR in it";
  EXPECT_EQ(d.db.fed_log.records(), 1);
}

// Without libcups the spooler cannot be reached: nothing printed, nothing
// logged, and the notice says why.
TEST_F(PrinterTableTest, WithoutTheSpoolersLibraryTheSpoolerCannotBeReached) {
  TableDesk d;
  DeviceMap m = d.h.pf.devices.map();
  m.spooler_library = "libcups-not-here.so.0";
  d.h.pf.devices.set_map(m);
  d.printer("FEDX");
  std::string told;
  answer_notice(d.h, told);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  EXPECT_EQ(told,
            "Printer FEDX: the print spooler cannot be reached: libcups-not-here.so.0 cannot be loaded - "
            "nothing was printed Not printed, not logged: USA airbill for Robin Recipient, Acme Widgets");
  EXPECT_EQ(d.db.fed_log.records(), 0);
  ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
  EXPECT_EQ(cups->all_jobs(), 0);
}

} // namespace

namespace {
// A table name typed as the report's destination (Disk, as a queue's name
// may be typed there) prints on its queue, while the options' device keeps
// the airbills on theirs.
TEST_F(PrinterTableTest, ATableNameTypedForTheReportPrintsOnItsQueue) {
  TableDesk d;
  d.printer("FEDX");
  d.add_entries(7, 1, 2);
  d.app.REPORT_SCOPE = "Menu";
  d.h.keys.keys({key::Right, key::Right, key::Enter, 'R', 'E', 'P', 'T', key::Enter, key::Enter});
  ASSERT_TRUE(d.h.run(PRINT_LOG));
  EXPECT_EQ(d.app.FORM_REQUEST, 0);
  ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
  EXPECT_NE(cups->printed(kReportQueue).find("Show transaction log for"), std::string::npos);
  EXPECT_EQ(cups->printed(kAirbillQueue), "");
  EXPECT_EQ(cups->all_jobs(), 1);
  EXPECT_FALSE(fs::exists(d.h.dir.path / "REPT")) << "no file named REPT";
}
} // namespace

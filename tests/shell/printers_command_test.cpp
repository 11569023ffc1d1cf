// tagomatic printers [NAME...], run as a user runs it: the private
// scheduler's queues (accepting or not, the default marked), the station's
// printer table and where each device name prints now, without any data
// file; one line and status 1 when the spooler cannot be reached or the
// table cannot be used.
#include "fixtures/env.h"
#include "fixtures/process.h"
#include "fixtures/spooler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const std::string kTagomatic = std::string(TAGOMATIC_BINARY_DIR) + "/tagomatic";

// Where LPT1 leads on this machine: its port, else the standard printer.
std::string lpt1_here(const std::string& standard) {
  // The expected text depends on the machine running the test. The nodes are tried in order, so
  // /dev/lp0 wins when both exist, and only when neither does is the standard printer expected.
  struct stat st {};
  for (const char* node : {"/dev/lp0", "/dev/usb/lp0"})
    if (::stat(node, &st) == 0) return node;
  return standard;
}

TEST(PrintersCommand, ListsTheQueuesTheTableAndWhereEachNamePrints) {
  if (std::string why = PrivateSpooler::missing(); !why.empty()) GTEST_SKIP() << why;
  // The flags after a name are default, accepting and stopped, then the reason. Epson_LQ-590
  // refuses jobs, while Labels accepts them but is stopped, so the two states must be reported
  // differently. The queues are made out of order on purpose of the listing, which sorts without
  // regard to case: Labels comes before LPT2.
  PrivateSpooler cups({{"FedEx-desk2"},
                       {"LPT2"},
                       {"stdprn", true},
                       {"Epson_LQ-590", false, false, false, "Out of forms"},
                       {"Labels", false, true, true, "Paper jam"}});
  ASSERT_EQ(cups.error(), "");
  SettingsHome s("# desk 2\nprinter FEDX = FedEx-desk2\nprinter LPT3 = Epson_LQ-590\n\nprinter LBL = Labels\n"
                 "printer GONE = Old-desk\n");
  TempDir work; // no data files at all
  // Each argument takes another path: OUT is no device and becomes a file, fedx is already listed
  // as FEDX and adds no row, +REP.TXT loses its plus in the file name, and Labels is found as a
  // queue by its own name.
  const Ran r = run_process({kTagomatic, "printers", "OUT", "fedx", "+REP.TXT", "Labels"}, work.str());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::string standard = "the standard printer, queue stdprn";
  // LPT2 has no table line and goes to the queue of the same name; LPT3 follows its table line. A
  // table line may name a queue that does not exist: GONE is listed with a remark, and the status
  // stays 0.
  EXPECT_EQ(r.out, "Print queues (* the default queue, the standard printer):\n"
                   "    Epson_LQ-590  not accepting jobs: Out of forms\n"
                   "    FedEx-desk2   accepting jobs\n"
                   "    Labels        accepting jobs, stopped: Paper jam\n"
                   "    LPT2          accepting jobs\n"
                   "  * stdprn        accepting jobs\n"
                   "Printer table (" +
                       s.path +
                       "):\n"
                       "  line 2: printer FEDX = FedEx-desk2\n"
                       "  line 3: printer LPT3 = Epson_LQ-590\n"
                       "  line 5: printer LBL = Labels\n"
                       "  line 6: printer GONE = Old-desk\n"
                       "Where each device name prints now:\n"
                       "  PRN      -> " +
                       lpt1_here(standard) + "\n  LPT1     -> " + lpt1_here(standard) +
                       "\n"
                       "  LPT2     -> queue LPT2\n"
                       "  LPT3     -> queue Epson_LQ-590 (not accepting jobs: Out of forms)\n"
                       "  COM1     -> /dev/ttyS0\n"
                       "  COM2     -> /dev/ttyS1\n"
                       "  COM3     -> /dev/ttyS2\n"
                       "  COM4     -> /dev/ttyS3\n"
                       "  NUL      -> nowhere: discarded\n"
                       "  CON      -> the screen: a print preview\n"
                       "  FEDX     -> queue FedEx-desk2\n"
                       "  LBL      -> queue Labels (stopped: Paper jam)\n"
                       "  GONE     -> queue Old-desk (the print spooler has no such queue)\n"
                       "  OUT      -> file OUT in the working directory\n"
                       "  +REP.TXT -> file REP.TXT in the working directory\n"
                       "  Labels   -> queue Labels (stopped: Paper jam)\n");
  EXPECT_TRUE(fs::is_empty(work.path)) << "nothing made, nothing opened";
  // Jobs are counted only once the scheduler is idle, since one still on its way could be missed.
  ASSERT_TRUE(cups.wait_until_idle()) << cups.log();
  EXPECT_EQ(cups.all_jobs(), 0) << "nothing printed";
}

TEST(PrintersCommand, WithoutASpoolerOrWithABadTableItIsOneLineAndStatusOne) {
  {
    // The table here is good, so the spooler is the only thing that can fail. The block ends this
    // state before the next case.
    NoSpooler none;
    SettingsHome s("printer FEDX = FedEx-desk2\n");
    const Ran r = run_process({kTagomatic, "printers"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Read while none is still alive, because the message has to name the address in force during
    // the run.
    const std::string socket = std::getenv("CUPS_SERVER");
    EXPECT_EQ(r.err, "tagomatic: the print spooler at " + socket + " cannot be reached\n");
  }
  // FEDEX has 5 characters, one too many. The good first line is not listed either: standard
  // output stays empty.
  SettingsHome s("printer FEDX = FedEx-desk2\nprinter FEDEX = FedEx-desk3\n");
  const Ran r = run_process({kTagomatic, "printers"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tagomatic: the settings file " + s.path +
                       ", line 2: the device name \"FEDEX\" is longer than 4 characters, which the options' "
                       "device field holds\n");
  // The bad table is still in place, yet the unknown option is what gets reported, with status 2
  // for wrong usage instead of 1.
  const Ran wrong = run_process({kTagomatic, "printers", "--all"});
  EXPECT_EQ(wrong.status, 2);
  // Only the first line is compared, which leaves the wording of anything after it free.
  EXPECT_EQ(wrong.err.substr(0, wrong.err.find('\n')), "tagomatic: printers: unknown option '--all'");
}

} // namespace

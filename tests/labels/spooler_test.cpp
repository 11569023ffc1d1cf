// Airbills through a real print spooler: a private CUPS scheduler whose raw
// queues print into files. The queue's printer must receive exactly the bytes
// a printer on a port would.
#include "fixtures/screens.h"
#include "labels/labels.h"
#include "platform/stop_box.h"
#include "print_fixture.h"
#include "spooler.h"

#include <gtest/gtest.h>

namespace {

class Spooler : public testing::Test {
protected:
  void SetUp() override {
    if (std::string why = PrivateSpooler::missing(); !why.empty()) GTEST_SKIP() << why;
    cups.emplace(std::vector<PrivateSpooler::Queue>{{"FEDX"}, {"LPT2"}, {"stdprn", true}});
    ASSERT_EQ(cups->error(), "");
  }
  std::optional<PrivateSpooler> cups;
};

TEST_F(Spooler, AnAirbillToAQueueReachesItsPrinterByteForByte) {
  // The options hold a device name of four characters.
  struct Case {
    const char* device;
    const char* queue;
  } cases[] = {
      {"FEDX", "FEDX"},
      {"fedx", "FEDX"}, // queue names match in any case
      {"LPT2", "LPT2"}, // a queue named like a port wins over the port
  };
  std::string before; // what earlier cases left in the queue's printer
  for (const Case& c : cases) {
    PrintDesk d;
    set(d.db.CTL.DEVICE, c.device);
    d.db.fed_ctl.put(&d.db.CTL);
    before = cups->printed(c.queue);
    ASSERT_TRUE(d.h.run(FED_LABEL)) << c.device << ": no stop box";
    EXPECT_FALSE(d.h.pf.err.failed()) << c.device;
    ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
    EXPECT_EQ(cups->printed(c.queue), before + expected_stream("usa.bin")) << c.device;
    EXPECT_FALSE(std::filesystem::exists(d.h.dir.path / c.device)) << "no file named " << c.device;
    EXPECT_EQ(d.db.fed_log.records(), 1);
  }
  EXPECT_EQ(cups->printed("stdprn"), "") << "nothing went to the standard printer";
}

TEST_F(Spooler, AnUnreachableDeviceFallsBackToTheStandardPrinterAndTheUserIsTold) {
  PrintDesk d;
  std::filesystem::create_directory(d.h.dir.path / "ADIR"); // cannot be opened as a printer
  set(d.db.CTL.DEVICE, "ADIR");
  d.db.fed_ctl.put(&d.db.CTL);
  EXPECT_FALSE(d.h.run(FED_LABEL)) << "the stop box waits for a key";
  EXPECT_EQ(stop_message(d.h.screen()), "Printer ADIR: ACCESS DENIED");
  ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
  EXPECT_EQ(cups->printed("stdprn"), expected_stream("usa.bin"));
  EXPECT_EQ(cups->printed("FEDX"), "");
  EXPECT_EQ(d.db.fed_log.records(), 1) << "the airbill counts as printed";
}

} // namespace

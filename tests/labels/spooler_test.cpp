// Airbills through a real print spooler: a private CUPS scheduler whose raw
// queues print into files. The queue's printer must receive exactly the bytes
// a printer on a port would.
#include "fixtures/print_fixture.h"
#include "fixtures/screens.h"
#include "fixtures/spooler.h"
#include "labels/labels.h"
#include "platform/screen/keys.h"
#include "platform/ui/stop_box.h"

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
  std::vector<std::string> told;
  d.h.keys.pause();
  d.h.keys.probe([&](const Screen& s) { told = notice_rows(s); });
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  EXPECT_FALSE(d.h.ended) << "Esc closes the notice only";
  EXPECT_EQ(told, std::vector<std::string>{"Printer ADIR: ACCESS DENIED - printed on the standard printer"});
  EXPECT_FALSE(d.app.not_printed);
  ASSERT_TRUE(cups->wait_until_idle()) << cups->log();
  EXPECT_EQ(cups->printed("stdprn"), expected_stream("usa.bin"));
  EXPECT_EQ(cups->printed("FEDX"), "");
  EXPECT_EQ(d.db.fed_log.records(), 1) << "the airbill counts as printed";
}

// A spooler that takes no job for the standard printer: none is its default
// queue, or its default queue refuses jobs. Nothing was printed, so nothing
// is logged or numbered, for airbills and labels alike.
TEST(SpoolerRefusing, NoStandardPrinterTakesTheFormAndNothingIsLogged) {
  if (std::string why = PrivateSpooler::missing(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* what;
    std::vector<PrivateSpooler::Queue> queues;
  } spoolers[] = {
      {"no default queue", {{"FEDX"}}},
      {"a default queue that refuses jobs", {{"FEDX"}, {"stdprn", true, false}}},
  };
  const struct {
    void (*print)(App&);
    const char* detail;
  } forms[] = {
      {FED_LABEL, "Not printed, not logged: USA airbill for Robin Recipient, Acme Widgets"},
      {EXP_LABEL, "Not printed: Express Mail label for Robin Recipient, Acme Widgets"},
  };
  for (const auto& sp : spoolers) {
    PrivateSpooler cups(sp.queues);
    ASSERT_EQ(cups.error(), "");
    for (const auto& f : forms) {
      SCOPED_TRACE(std::string(sp.what) + ": " + f.detail);
      PrintDesk d;
      std::filesystem::create_directory(d.h.dir.path / "ADIR");
      set(d.db.CTL.DEVICE, "ADIR");
      d.db.fed_ctl.put(&d.db.CTL);
      std::vector<std::string> told;
      d.h.keys.pause();
      d.h.keys.probe([&](const Screen& s) { told = notice_rows(s); });
      d.h.keys.key(key::Enter);
      ASSERT_TRUE(d.h.run(f.print));
      EXPECT_EQ(told,
                (std::vector<std::string>{"Printer ADIR: ACCESS DENIED - nothing was printed", f.detail}));
      EXPECT_TRUE(d.app.not_printed);
      EXPECT_EQ(d.db.fed_log.records(), 0);
      EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041");
      ASSERT_TRUE(cups.wait_until_idle()) << cups.log();
      EXPECT_EQ(cups.printed("FEDX"), "");
    }
  }
}

} // namespace

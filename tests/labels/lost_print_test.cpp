// A form that reached no printer: neither the device nor the standard
// printer took its bytes. It is neither logged nor numbered, the user is
// told in a notice which form for whom was not printed and why, Esc or Enter
// closes the notice and the program goes on; a batch stops at that form with
// what was not printed still marked, and a one-time form keeps its address.
#include "data/delivered.h"
#include "fixtures/print_fixture.h"
#include "fixtures/screens.h"
#include "fixtures/spooler.h"
#include "forms/forms.h"
#include "labels/labels.h"
#include "labels/recipient_list.h"
#include "platform/screen/keys.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A desk without a print spooler, whose ports are files of its working
// directory: LPT1 is "lp0", COM1 "ttyS0", absent until plugged in.
struct Desk : NoSpooler, PrintDesk {
  Desk() {
    DeviceMap m;
    m.parallel = h.dir.file("lp");
    m.usb_parallel = h.dir.file("usb-lp");
    m.serial = h.dir.file("ttyS");
    h.pf.devices.set_map(m);
  }
  void printer(const char* device) {
    set(db.CTL.DEVICE, device);
    db.fed_ctl.put(&db.CTL);
  }
  void plug_in_lpt1() const { write_file(h.dir.file("lp0"), ""); }
  std::string stored_airbill() { return pic::get(stored_options().AIRBILL, 11); }
};

// The user stops typing while the form prints; the notice's rows are read
// and `k` answers it.
void answer_notice(Harness& h, std::vector<std::string>& told, int k = key::Esc) {
  h.keys.pause();
  h.keys.probe([&told](const Screen& s) { told = notice_rows(s); });
  h.keys.key(k);
}

struct Unreachable {
  const char* device;
  const char* error;
  std::function<void(const Desk&)> make; // what stands where the device would be
};
const Unreachable kUnreachable[] = {
    {"LPT1", "FILE NOT FOUND", {}}, // no printer port: the newcomer's machine
    {"COM1", "FILE NOT FOUND", {}},
    {"ADIR", "ACCESS DENIED", [](const Desk& d) { fs::create_directory(d.h.dir.path / "ADIR"); }},
    {"FULL", "DISK FULL", [](const Desk& d) { fs::create_symlink("/dev/full", d.h.dir.path / "FULL"); }},
};

struct Form {
  void (*print)(App&);
  const char* not_printed; // the notice's second row
};
const Form kForms[] = {
    {FED_LABEL, "Not printed, not logged: USA airbill for Robin Recipient, Acme Widgets"},
    {EXP_LABEL, "Not printed: Express Mail label for Robin Recipient, Acme Widgets"},
};

TEST(LostPrint, AFormNoPrinterTookIsNeitherLoggedNorNumberedAndTheUserIsTold) {
  for (const Unreachable& c : kUnreachable) {
    for (const Form& f : kForms) {
      SCOPED_TRACE(std::string(c.device) + " " + f.not_printed);
      Desk d;
      if (c.make) c.make(d);
      d.printer(c.device);
      const std::vector<std::string> under = screen_rows(d.h.pf.screen, 1, 1, 25, 80);
      std::vector<std::string> told;
      answer_notice(d.h, told, key::Esc);
      ASSERT_TRUE(d.h.run(f.print)) << "Esc closed the notice";
      EXPECT_FALSE(d.h.ended) << "Esc in a notice never ends the program";
      EXPECT_EQ(told, (std::vector<std::string>{std::string("Printer ") + c.device + ": " + c.error +
                                                    " - nothing was printed",
                                                f.not_printed}));
      EXPECT_TRUE(d.app.not_printed);
      EXPECT_EQ(d.h.pf.err.text, c.error);
      EXPECT_EQ(d.db.fed_log.records(), 0);
      EXPECT_EQ(d.stored_airbill(), "00000000041");
      EXPECT_EQ(pic::get(d.db.CTL.AIRBILL, 11), "00000000041");
      EXPECT_EQ(d.app.PRINT_DEVICE, c.device);
      EXPECT_EQ(screen_rows(d.h.pf.screen, 1, 1, 25, 80), under) << "the screen beneath is back";
    }
  }
}

// The newcomer's case as the issue tells it: the delivered options, the
// first airbill typed on the one-time form. Enter in the notice, too, leaves
// the user on the form with the address; once the printer is there the same
// address prints and is logged under the first number.
TEST(LostPrint, TheOneTimeFormKeepsTheAddressOfAnAirbillThatWasNotPrinted) {
  Desk d;
  d.db.CTL = delivered_options(d.app.SEND_DATE);
  d.db.fed_ctl.put(&d.db.CTL);
  d.h.keys.key(key::Enter); // the log choice takes "Yes"
  d.h.keys.type("USA");
  d.h.keys.key(key::Enter);
  d.h.keys.type("Sam Newcomer");
  d.h.keys.key(key::CtrlEnter);
  std::vector<std::string> told;
  answer_notice(d.h, told, key::Enter);
  std::string name_on_form;
  std::vector<LogRecord> logged_meanwhile;
  std::string number_meanwhile;
  d.h.keys.probe([&](const Screen& s) {
    name_on_form = pic::rtrim(s.text(6, 8, 18));
    logged_meanwhile = d.log();
    number_meanwhile = d.stored_airbill();
    d.plug_in_lpt1(); // the printer plugged in: the same address prints now
  });
  d.h.keys.key(key::CtrlEnter);
  ASSERT_TRUE(d.h.run(ONE_TIME_F));
  EXPECT_FALSE(d.h.ended);
  EXPECT_EQ(told, (std::vector<std::string>{"Printer LPT1: FILE NOT FOUND - nothing was printed",
                                            "Not printed, not logged: USA airbill for Sam Newcomer"}));
  EXPECT_EQ(name_on_form, "Sam Newcomer");
  EXPECT_TRUE(logged_meanwhile.empty());
  EXPECT_EQ(number_meanwhile, "00000000001");
  ASSERT_EQ(d.log().size(), 1u);
  EXPECT_EQ(pic::rtrim(pic::get(d.log()[0].NAME, 18)), "Sam Newcomer");
  EXPECT_EQ(pic::get(d.log()[0].AIRBILL, 11), "00000000001");
  EXPECT_EQ(d.stored_airbill(), "00000000002");
  EXPECT_NE(d.out("lp0").find("Sam Newcomer"), std::string::npos);
}

TEST(LostPrint, TheExpressMailOneTimeFormKeepsItsAddressToo) {
  Desk d;
  d.printer("LPT1");
  blank(d.db.REC);
  d.h.keys.type("Lee Mailer");
  d.h.keys.key(key::CtrlEnter);
  std::vector<std::string> told;
  answer_notice(d.h, told);
  EXPECT_FALSE(d.h.run(ONE_TIME_E)) << "the form waits for the user";
  EXPECT_EQ(told, (std::vector<std::string>{"Printer LPT1: FILE NOT FOUND - nothing was printed",
                                            "Not printed: Express Mail label for Lee Mailer"}));
  EXPECT_EQ(pic::rtrim(d.h.text(9, 29, 18)), "Lee Mailer");
}

// The printer goes away in the middle of a batch: the batch stops at the
// airbill it could not print, the notice says so, and what was not printed
// stays marked (the copies left of it too). With the printer back, Enter
// prints the rest, and the log holds each airbill once.
TEST(LostPrint, ABatchStopsAtTheAirbillThatWasNotPrintedAndKeepsTheRestMarked) {
  Desk d;
  d.printer("LPT1");
  d.plug_in_lpt1();
  for (const char* name : {"Avery", "Blake", "Casey"}) {
    RecRecord r = recipient(int32_t(d.db.fed_to.records() + 1), name);
    set(r.R_COUNTRY, "USA");
    set(r.DELIVERY, "No");
    set(r.LOG_AIRBILLS, "Yes");
    d.db.fed_to.add(&r);
  }
  int calls = 0;
  auto unplugging = [&](App& a) {
    if (calls++ == 1) fs::remove(d.h.dir.path / "lp0"); // before Blake's first copy
    CHOOSE_LABEL(a);
  };
  auto win = [](const Screen& s, int r, int c, int n) { return s.text(1 + r, 14 + c, n); };
  d.h.keys.key(key::F(5));      // Avery
  d.h.keys.key(key::ShiftF(5)); // Blake, two copies
  d.h.keys.keys({'2', key::Enter});
  d.h.keys.key(key::F(5)); // Casey
  d.h.keys.key(key::Enter);
  std::vector<std::string> told;
  answer_notice(d.h, told);
  std::string marks, marked, airbills;
  d.h.keys.probe([&](const Screen& s) {
    marks = win(s, 8, 3, 1) + win(s, 9, 3, 1) + win(s, 10, 3, 1);
    marked = pic::trim(win(s, 4, 16, 7));
    airbills = pic::trim(win(s, 5, 16, 7));
    d.plug_in_lpt1();
  });
  d.h.keys.key(key::Enter);
  d.h.keys.pause();
  std::string after;
  d.h.keys.probe(
      [&](const Screen& s) { after = pic::trim(win(s, 4, 16, 7)) + "/" + pic::trim(win(s, 5, 16, 7)); });
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run([&](App& a) { look_recp(a, "", "", "", list_mode::kFedExpress, unplugging); }));
  EXPECT_FALSE(d.h.ended);
  EXPECT_EQ(told, (std::vector<std::string>{"Printer LPT1: FILE NOT FOUND - nothing was printed",
                                            "Not printed, not logged: USA airbill for Blake",
                                            "The batch stopped here: 3 airbills are still marked."}));
  EXPECT_EQ(marks, " #\x10") << "Avery printed; Blake and Casey still marked";
  EXPECT_EQ(marked, "2");
  EXPECT_EQ(airbills, "3");
  EXPECT_EQ(after, "0/0");
  EXPECT_EQ(calls, 5) << "Avery, Blake (not printed), then Blake twice and Casey";
  std::vector<std::string> names, numbers;
  for (const LogRecord& l : d.log()) {
    names.push_back(pic::rtrim(pic::get(l.NAME, 18)));
    numbers.push_back(pic::get(l.AIRBILL, 11));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Avery", "Blake", "Blake", "Casey"}));
  EXPECT_EQ(numbers, (std::vector<std::string>{"00000000041", "00000000044", "00000000047", "00000000050"}));
  EXPECT_EQ(d.stored_airbill(), "00000000053");
}

// Express Mail labels in a batch stop the same way.
TEST(LostPrint, AnExpressMailBatchStopsTooAndSaysLabels) {
  Desk d;
  d.printer("LPT1");
  for (const char* name : {"Avery", "Blake"}) {
    RecRecord r = recipient(int32_t(d.db.fed_to.records() + 1), name);
    d.db.fed_to.add(&r);
  }
  d.h.keys.keys({key::F(5), key::F(5), key::Enter});
  std::vector<std::string> told;
  answer_notice(d.h, told);
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run([&](App& a) { look_recp(a, "", "", "", list_mode::kExpressMail, EXP_LABEL); }));
  EXPECT_EQ(told, (std::vector<std::string>{"Printer LPT1: FILE NOT FOUND - nothing was printed",
                                            "Not printed: Express Mail label for Avery",
                                            "The batch stopped here: 2 labels are still marked."}));
}

} // namespace

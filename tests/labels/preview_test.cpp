// The print preview: on the device CON the airbills and labels are shown in
// the viewer as they would land on the form, without printer codes, and a
// previewed airbill is neither logged nor numbered; Esc goes on with a
// batch, Ctrl-Esc stops it. The log report's "Printer" on CON is shown too.
#include "fixtures/child.h"
#include "fixtures/env.h"
#include "fixtures/print_fixture.h"
#include "labels/labels.h"
#include "logs/logs.h"
#include "platform/screen/keys.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The viewer's text area starts at screen row 2, column 1: image line L,
// column C (both from 0) stand at row L + 2, column C + 1.
constexpr int kTop = 2;

// The preview puts every item where the printer puts it, for every form; the
// control codes (line 0) are left out.
TEST(Preview, ImageLinesAreThePrintedOnes) {
  PrintDesk d;
  d.db.fed_from.get(1, &d.db.FED);
  d.db.fed_mail.get(1, &d.db.EXP);
  DeliveryAnswers answers = initial_answers();
  set(answers.hold, "Yes");
  const FormInputs in{d.db.REC, d.db.FED, d.db.EXP, d.db.CTL, d.app.SEND_DATE, answers};
  for (const FormImage* image : {&kUsaAirbill, &kIntlAirbill, &kCanadaAirbill, &kExpressLabel}) {
    const std::vector<std::string> values = form_values(*image, in);
    const std::vector<std::string> lines = form_preview(*image, values);
    EXPECT_EQ(int(lines.size()), std::max(image->lines, image->page_length));
    const Paper paper(render_section(form_section(*image), values));
    EXPECT_EQ(lines[0], "") << "no printer codes";
    for (int l = 1; l < image->lines; ++l)
      EXPECT_EQ(lines[size_t(l)], pic::rtrim(paper.text(l, 0, 90))) << "line " << l;
  }
}

struct PreviewDesk : PrintDesk {
  OwnTmpdir tmp;
  PreviewDesk() {
    set(db.CTL.DEVICE, "con");
    db.fed_ctl.get(1, &db.CTL); // the file keeps OUT; the buffer says CON
    set(db.CTL.DEVICE, "con");
  }
};

TEST(Preview, UsaAirbillOnTheScreenNotLoggedNotNumbered) {
  PreviewDesk d;
  ASSERT_EQ(pic::get(d.db.REC.LOG_AIRBILLS, 3), "Yes");
  std::string top, account, name, company, mark, codes, rows;
  d.h.keys.probe([&](const Screen& s) {
    top = pic::rtrim(s.text(1, 2, 78));
    codes = s.text(kTop + 0, 1, 80);
    account = s.text(kTop + 4, 6, 11);
    name = s.text(kTop + 6, 47, 18);
    company = s.text(kTop + 8, 47, 25);
    mark = s.text(kTop + 20, 28, 1);
    rows = pic::trim(s.text(25, 7, 11));
  });
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  EXPECT_TRUE(d.h.keys.done());
  EXPECT_EQ(top, "Esc: next  ^Esc: stop   USA airbill for Robin Recipient, Acme Widgets");
  EXPECT_EQ(codes, std::string(80, ' '));
  EXPECT_EQ(account, "1234-5678-9");
  EXPECT_EQ(name, pic::fixed("Robin Recipient", 18));
  EXPECT_EQ(company, pic::fixed("Acme Widgets", 25));
  EXPECT_EQ(mark, "X") << "delivery on a weekday";
  EXPECT_EQ(rows, "1-23");
  // Nothing logged, the number where it was, nothing printed anywhere.
  EXPECT_EQ(d.db.fed_log.records(), 0);
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041");
  EXPECT_EQ(pic::get(d.db.CTL.AIRBILL, 11), "00000000041");
  EXPECT_FALSE(std::filesystem::exists(d.h.dir.file("con")));
  EXPECT_FALSE(std::filesystem::exists(d.h.dir.file("OUT")));
  EXPECT_TRUE(d.tmp.empty()) << "the preview's file is gone";
}

TEST(Preview, WholeFormLengthEveryLineKept) {
  PreviewDesk d;
  std::string rows, last;
  d.h.keys.key(key::CtrlPgDn);
  d.h.keys.probe([&](const Screen& s) {
    rows = pic::trim(s.text(25, 7, 11));
    last = pic::rtrim(s.text(kTop + 22, 1, 80));
  });
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  EXPECT_EQ(rows, "11-33") << "the 33 lines of the form, empty ones and all";
  EXPECT_EQ(last, "") << "line 33, the end of the form";
}

TEST(Preview, ExpressMailLabel) {
  PreviewDesk d;
  std::string top, sender;
  d.h.keys.probe([&](const Screen& s) {
    top = pic::rtrim(s.text(1, 2, 78));
    for (int r = kTop; r < kTop + 23; ++r)
      if (s.text(r, 1, 80).find("Pat Mailer") != std::string::npos) sender = "found";
  });
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run(EXP_LABEL));
  EXPECT_EQ(top, "Esc: next  ^Esc: stop   Express Mail label for Robin Recipient, Acme Widgets");
  EXPECT_EQ(sender, "found");
  EXPECT_FALSE(std::filesystem::exists(d.h.dir.file("con")));
}

// A batch of three from the recipient list: Esc goes on to the second,
// Ctrl-Esc there stops the batch, the third is never shown.
TEST(Preview, EscGoesOnCtrlEscStopsTheBatch) {
  PreviewDesk d;
  for (const char* n : {"Ann", "Bob", "Cid"}) {
    RecRecord r = stock_recipient();
    r.REC_NUM = int32_t(d.db.fed_to.records() + 1);
    set(r.R_NAME, n);
    d.db.fed_to.add(&r);
  }
  std::vector<std::string> shown;
  auto name_shown = [&](const Screen& s) { shown.push_back(pic::rtrim(s.text(kTop + 6, 47, 18))); };
  std::string marked;
  d.h.keys.keys({key::F(5), key::F(5), key::F(5), key::Enter});
  d.h.keys.probe(name_shown);
  d.h.keys.key(key::Esc);
  d.h.keys.probe(name_shown);
  d.h.keys.key(key::CtrlEsc);
  d.h.keys.probe([&](const Screen& s) { marked = s.text(2 + 3, 15 + 15, 7); });
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run(FED_LIST));
  EXPECT_EQ(shown, (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(marked, "      0") << "the batch is over, its marks gone";
  EXPECT_EQ(d.db.fed_log.records(), 0);
  EXPECT_FALSE(d.app.batch_stopped);
}

// The log report's destination "Printer" when the options' printer is CON:
// the report is shown on the screen as "Screen" shows it.
TEST(Preview, LogReportToThePrinterCon) {
  PreviewDesk d;
  LogRecord l = log_entry(7, "00000000041", "Entry 41");
  d.db.fed_log.add(&l);
  d.app.REPORT_SCOPE = "Menu";
  std::string first;
  d.h.keys.keys({key::Enter, key::Enter}); // Printer, then begin
  d.h.keys.pause();
  d.h.keys.probe([&](const Screen& s) { first = s.text(8, 1, 21); });
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run(PRINT_LOG)) << d.h.screen().dump();
  EXPECT_EQ(first, "00000000041 Entry 41 ");
  EXPECT_FALSE(std::filesystem::exists(d.h.dir.file("con")));
  EXPECT_TRUE(d.tmp.empty());
}

// A station killed (SIGKILL) while a preview or a report to the screen is on
// the screen leaves no file of its own in $TMPDIR: the printed image (which
// holds the recipient's card number), the report and the viewer's line
// index go with the process.
TEST(Preview, AStationKilledWhileShowingLeavesNoFile) {
  struct Case {
    const char* what;
    void (*proc)(App&);
    std::vector<int> keys; // to the viewer
  };
  const Case cases[] = {
      {"an airbill's preview", FED_LABEL, {}},
      {"a report to the screen", PRINT_LOG, {key::Right, key::Enter, key::Enter}},
  };
  for (const Case& c : cases) {
    TempDir work, tmp;
    Child station([&](Child& self) {
      setenv("TMPDIR", work.str().c_str(), 1); // the working directory goes here
      PrintDesk d;
      setenv("TMPDIR", tmp.str().c_str(), 1);
      set(d.db.CTL.DEVICE, "CON");
      LogRecord l = log_entry(7, "00000000041", "Entry 41");
      d.db.fed_log.add(&l);
      d.app.REPORT_SCOPE = "Menu";
      for (int k : c.keys)
        d.h.keys.key(k);
      d.h.keys.probe([&](const Screen& s) {
        self.tell(s.text(25, 2, 4) == "Rows" ? 'v' : '?');
        self.await('-', 60000);
      });
      d.h.run(c.proc);
      return 0;
    });
    ASSERT_TRUE(station.started()) << c.what;
    ASSERT_TRUE(station.expect('v')) << c.what << ": the viewer is up";
    ASSERT_TRUE(station.kill_now()) << c.what;
    std::string left;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path))
      left += e.path().filename().string() + " ";
    EXPECT_EQ("", left) << c.what;
  }
}

} // namespace

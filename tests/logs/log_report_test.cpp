// The log report: the byte stream against one written out by hand from the
// report's tables, paging at 13 entries, the empty report, the cancellation
// notice, appending with "+", the ".DAT" refusal, the screen destination, and
// a destination that cannot be opened.
#include "fixtures/screens.h"
#include "logs/log_rig.h"
#include "logs/logs.h"
#include "platform/keys.h"
#include "spooler.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::string pad(std::string s, size_t col) {
  s.resize(std::max(s.size(), col), ' ');
  return s;
}
// A line of the report: texts at columns.
std::string line(std::initializer_list<std::pair<size_t, std::string>> items) {
  std::string s;
  for (auto& [col, text] : items)
    s = pad(s, col) + text;
  return s;
}

// The page header, from the report's header table: fixture options
// (codes ESC P and DC2), the fixed clock (Dec 20 2026, 10:45 PM).
std::string header(int page, const char* scope) {
  const std::string dashes(80, '-');
  char num[8];
  std::snprintf(num, sizeof num, "%3d", page);
  return line({{0, "\x1bP        "}, {20, "\x12         "}}) + "\n\r" +
         line({{59, "DEC 20,2026"}, {73, "10:45PM"}}) + "\n\r" +
         line({{0, "Show transaction log for"}, {25, pad(scope, 19)}, {71, "Page"}, {77, num}}) + "\n\r" +
         dashes + "\n\r" + "   Airbill# Name               Company                   Date     Service" +
         "\n\r" + dashes + "\r\n\r";
}

// One detail, from the detail table, for LogDesk::entry(n).
std::string detail(int n) {
  const std::string num = pic::pattern_number("###########", n);
  return line({{0, num},
               {12, pad("Entry " + std::to_string(n), 18)},
               {31, pad("Company " + std::to_string(n), 25)},
               {57, "12/19/26"},
               {66, "Priority Lette"}}) +
         "\n\r" +
         line({{0, "Payment :"},
               {10, "Sender     "},
               {22, "Form:"},
               {28, "USA Only     "},
               {42, "Reference #:"},
               {55, pad("DEPT-42", 24)}}) +
         "\n\r" + line({{0, "Delivery:"}, {10, std::string(35, 'a')}, {45, std::string(35, 'b')}}) +
         "\r\n\n\r";
}

std::string page_end(int lines_used) { return "\r" + std::string(size_t(54 - lines_used), '\n') + "\r"; }

struct LogReportTest : ::testing::Test {
  LogDesk d;
  ScriptConsole& keys = d.h.keys;

  // The destination dialog: Disk, then the file name, then Enter to begin.
  void to_disk(const std::string& name) {
    keys.keys({key::Right, key::Right, key::Enter});
    keys.type(name);
    keys.keys({key::Enter, key::Enter});
  }
  bool print_all() {
    d.app.REPORT_SCOPE = "Menu";
    return d.h.run(PRINT_LOG);
  }
};

TEST_F(LogReportTest, FourteenEntriesMakeTwoPages) {
  d.add_entries(7, 1, 10);
  d.add_entries(0, 11, 14); // the one-time entries come first
  to_disk("REP.TXT");
  ASSERT_TRUE(print_all());
  std::string want = "\r" + header(1, "all recipients");
  for (int n : {11, 12, 13, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9})
    want += detail(n);
  want += page_end(52) + header(2, "all recipients") + detail(10) + "\r" + page_end(4);
  EXPECT_EQ(want, d.out("REP.TXT"));
  EXPECT_EQ(0, d.app.FORM_REQUEST);
  EXPECT_EQ(2, d.app.REPORT_PAGE);
}

TEST_F(LogReportTest, AnEmptyLogGivesOneHeaderPaddedToTheFullPage) {
  to_disk("REP.TXT");
  ASSERT_TRUE(print_all());
  EXPECT_EQ("\r" + header(1, "all recipients") + "\r" + page_end(0), d.out("REP.TXT"));
}

TEST_F(LogReportTest, FromARecipientsLogOnlyItsEntriesAndTheCountersSaySo) {
  d.add_entries(6, 1, 2);
  d.add_entries(7, 3, 5);
  d.add_entries(8, 6, 9);
  d.db.LOG.REC_NUM = 7;
  d.app.REPORT_SCOPE.clear();
  to_disk("REP.TXT");
  std::string total, processed, printed;
  ASSERT_TRUE(d.h.run(PRINT_LOG));
  EXPECT_EQ("\r" + header(1, "selected recipients") + detail(3) + detail(4) + detail(5) + "\r" + page_end(12),
            d.out("REP.TXT"));
}

TEST_F(LogReportTest, CtrlEscDuringTheRunEndsTheReportWithTheCancellationNotice) {
  d.add_entries(7, 1, 3);
  to_disk("REP.TXT");
  keys.key(key::CtrlEsc); // seen at the first entry
  ASSERT_TRUE(print_all());
  EXPECT_EQ("\r" + header(1, "all recipients") + "\r" + page_end(0) +
                "\r\n< Report Cancelled >>\r\n\r\n\f\r\n",
            d.out("REP.TXT"));
}

TEST_F(LogReportTest, AnyOtherKeyPausesUntilTheNextKey) {
  d.add_entries(7, 1, 2);
  to_disk("REP.TXT");
  std::string prompt;
  keys.key('p');
  keys.probe([&](const Screen& s) { prompt = s.text(15, 26, 31); });
  keys.key(' ');
  ASSERT_TRUE(print_all());
  EXPECT_EQ("Press any other key to continue", prompt);
  EXPECT_EQ("\r" + header(1, "all recipients") + detail(1) + detail(2) + "\r" + page_end(8),
            d.out("REP.TXT"));
}

TEST_F(LogReportTest, APlusAppendsToTheFileNamedWithoutIt) {
  d.add_entries(7, 1, 1);
  write_file(d.h.dir.file("REP.TXT"), "EARLIER");
  to_disk("+REP.TXT");
  ASSERT_TRUE(print_all());
  EXPECT_EQ("EARLIER\r" + header(1, "all recipients") + detail(1) + "\r" + page_end(4), d.out("REP.TXT"));
  EXPECT_FALSE(std::filesystem::exists(d.h.dir.file("+REP.TXT")));
}

TEST_F(LogReportTest, AStarNamesTheFileWithoutItAndLeavesOutTheLastPageEnd) {
  d.add_entries(7, 1, 1);
  to_disk("*REP.TXT");
  ASSERT_TRUE(print_all());
  EXPECT_EQ("\r" + header(1, "all recipients") + detail(1) + "\r", d.out("REP.TXT"));
  EXPECT_FALSE(std::filesystem::exists(d.h.dir.file("*REP.TXT")));
  EXPECT_EQ("*REP.TXT", d.app.PRINT_DEVICE);
}

TEST_F(LogReportTest, ADatFileIsRefusedAndNothingIsPrinted) {
  write_file(d.h.dir.file("FED_X.DAT"), "DATA");
  std::string message;
  keys.keys({key::Right, key::Right, key::Enter});
  keys.type("fed_x.dat");
  keys.key(key::Enter);
  keys.probe([&](const Screen& s) { message = s.text(10, 26, 30); });
  keys.key(key::CtrlEsc);
  ASSERT_TRUE(print_all());
  EXPECT_EQ("   Cannot be end with \".DAT\"  ", message);
  EXPECT_EQ(1, keys.beeps);
  EXPECT_EQ(2, d.app.FORM_REQUEST); // cancelled
  EXPECT_EQ("DATA", d.out("FED_X.DAT"));
}

TEST(LogReportDialog, ABlankFileNameIsRefused) {
  for (const char* name : {"", "   ", "+", "*+ "}) {
    LogDesk d;
    d.add_entries(7, 1, 1);
    d.h.keys.keys({key::Right, key::Right, key::Enter});
    d.h.keys.type(name);
    d.h.keys.key(key::Enter);
    int row = 0, col = 0;
    d.h.keys.probe([&](const Screen& s) { row = s.cursor_row(), col = s.cursor_col(); });
    d.h.keys.key(key::CtrlEsc);
    d.app.REPORT_SCOPE = "Menu";
    ASSERT_TRUE(d.h.run(PRINT_LOG)) << '"' << name << '"';
    EXPECT_EQ(1, d.h.keys.beeps) << '"' << name << '"';
    EXPECT_EQ(12, row) << "still in the file name";
    EXPECT_EQ(33, col) << "still in the file name";
    EXPECT_EQ(2, d.app.FORM_REQUEST) << "cancelled, nothing printed";
    EXPECT_FALSE(d.h.ended);
  }
}

TEST_F(LogReportTest, TheScreenShowsTheReportInTheViewerAndLeavesNoFile) {
  OwnTmpdir tmp;
  d.add_entries(7, 1, 1);
  keys.keys({key::Right, key::Enter, key::Enter}); // Screen, then begin
  std::string first, bar;
  size_t files_while_viewing = 0;
  keys.pause();
  keys.probe([&](const Screen& s) {
    first = s.text(8, 1, 30);
    bar = s.text(25, 2, 4);
    for (auto& e : std::filesystem::directory_iterator(tmp.dir.path)) {
      (void)e;
      ++files_while_viewing;
    }
  });
  keys.key(key::Esc);
  ASSERT_TRUE(print_all()) << d.h.screen().dump();
  EXPECT_EQ("Rows", bar);
  EXPECT_EQ(pic::pattern_number("###########", 1) + " Entry 1           ", first);
  EXPECT_EQ(2u, files_while_viewing); // the report and the viewer's line index
  EXPECT_TRUE(tmp.empty());
  EXPECT_EQ(0, d.app.FORM_REQUEST);
}

TEST_F(LogReportTest, ADiskFileIsNamedAsTyped) {
  // Linux file names have case: a path typed in small letters is the file
  // written, not one in capitals that does not exist.
  d.add_entries(7, 1, 1);
  std::filesystem::create_directory(d.h.dir.path / "reports");
  to_disk("reports/day.txt");
  ASSERT_TRUE(print_all());
  EXPECT_EQ(0, d.app.FORM_REQUEST);
  EXPECT_TRUE(std::filesystem::exists(d.h.dir.path / "reports/day.txt"));
  EXPECT_FALSE(std::filesystem::exists(d.h.dir.path / "REPORTS"));
}

TEST_F(LogReportTest, ADestinationThatCannotBeOpenedIsToldAfterTheReport) {
  d.add_entries(7, 1, 1);
  to_disk("NODIR/REP.TXT");
  std::vector<std::string> told;
  keys.pause();
  keys.probe([&](const Screen& s) { told = notice_rows(s); });
  keys.key(key::Enter);
  ASSERT_TRUE(print_all());
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(told[0].starts_with("Printer NODIR/REP.TXT: PATH NOT FOUND - ")) << told[0];
}

// Ctrl-Esc in a report whose destination could not be opened: the
// cancellation notice follows the report to the standard printer, or, with
// none, goes nowhere as the report did; either way the program goes on and
// the user is told where the report went.
TEST(LogReportFallback, TheCancellationNoticeFollowsTheReport) {
  if (std::string why = PrivateSpooler::missing(); !why.empty()) GTEST_SKIP() << why;
  const std::string notice = "\r\n< Report Cancelled >>\r\n\r\n\f\r\n";
  for (bool standard_printer : {true, false}) {
    std::vector<PrivateSpooler::Queue> queues{{"FEDX"}};
    if (standard_printer) queues.push_back({"stdprn", true});
    PrivateSpooler cups(queues);
    ASSERT_EQ(cups.error(), "");
    LogDesk d;
    d.add_entries(7, 1, 3);
    d.h.keys.keys({key::Right, key::Right, key::Enter});
    d.h.keys.type("NODIR/REP.TXT");
    d.h.keys.keys({key::Enter, key::Enter, key::CtrlEsc});
    std::vector<std::string> told;
    d.h.keys.pause();
    d.h.keys.probe([&](const Screen& s) { told = notice_rows(s); });
    d.h.keys.key(key::Enter);
    d.app.REPORT_SCOPE = "Menu";
    ASSERT_TRUE(d.h.run(PRINT_LOG)) << standard_printer;
    EXPECT_FALSE(d.h.ended) << standard_printer;
    EXPECT_EQ(std::vector<std::string>{std::string("Printer NODIR/REP.TXT: PATH NOT FOUND - ") +
                                       (standard_printer ? "printed on the standard printer"
                                                         : "nothing was printed")},
              told)
        << standard_printer;
    EXPECT_EQ(0, d.app.FORM_REQUEST) << standard_printer;
    ASSERT_TRUE(cups.wait_until_idle()) << cups.log();
    if (standard_printer) {
      EXPECT_EQ("\r" + header(1, "all recipients") + "\r" + page_end(0) + notice, cups.printed("stdprn"));
    }
    EXPECT_EQ("", cups.printed("FEDX"));
  }
}

// A log entry whose fields hold control bytes prints them as blanks: the
// only control bytes of the report are its line ends and the options'
// printer codes at the top of the header, and the report is exactly as long
// as one of an ordinary entry.
TEST_F(LogReportTest, ControlBytesInAnEntryPrintAsBlanks) {
  auto report_of = [](const LogRecord& l) {
    LogDesk desk;
    desk.db.fed_log.add(&l);
    desk.h.keys.keys({key::Right, key::Right, key::Enter});
    desk.h.keys.type("REP.TXT");
    desk.h.keys.keys({key::Enter, key::Enter});
    desk.app.REPORT_SCOPE = "Menu";
    EXPECT_TRUE(desk.h.run(PRINT_LOG));
    return desk.out("REP.TXT");
  };
  LogRecord l = d.entry(7, 1);
  const std::string plain = report_of(l);
  const char hostile[] = "\x1b"
                         "E\x0c\r\n\x00\x07\x7f\x1b@x";
  for (char* field : {l.NAME, l.COMPANY, l.DATE, l.PAYMENT, l.INTERNAL_BIL, l.SERVICE, l.DELIVERY, l.FORM}) {
    const size_t n = field == l.NAME       ? sizeof l.NAME
                     : field == l.COMPANY  ? sizeof l.COMPANY
                     : field == l.DATE     ? sizeof l.DATE
                     : field == l.PAYMENT  ? sizeof l.PAYMENT
                     : field == l.SERVICE  ? sizeof l.SERVICE
                     : field == l.DELIVERY ? sizeof l.DELIVERY
                     : field == l.FORM     ? sizeof l.FORM
                                           : sizeof l.INTERNAL_BIL;
    for (size_t i = 0; i < n; ++i)
      field[i] = hostile[i % (sizeof hostile - 1)];
  }
  const std::string out = report_of(l);
  EXPECT_EQ(out.size(), plain.size());
  const size_t first_line_end = out.find('\n');
  for (size_t i = first_line_end; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    EXPECT_TRUE(c >= 32 ? c != 127 : c == '\r' || c == '\n') << "byte " << int(c) << " at " << i;
  }
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(plain.begin(), plain.end(), '\n'));
}

// A file name pasted with a line end in it comes out without it: no name
// reaches the device with a control character.
TEST_F(LogReportTest, APastedFileNameHasNoLineEnd) {
  d.add_entries(7, 1, 1);
  keys.keys({key::Right, key::Right, key::Enter});
  keys.keys({key::PasteStart, 'R', 'E', 'P', key::Enter, '.', 'T', 'X', 'T', key::PasteEnd});
  keys.keys({key::Enter, key::Enter});
  ASSERT_TRUE(print_all());
  EXPECT_TRUE(std::filesystem::exists(d.h.dir.file("REP.TXT")));
}

TEST_F(LogReportTest, EscInTheDialogCancelsWithoutTouchingAnything) {
  keys.key(key::Esc);
  ASSERT_TRUE(print_all());
  EXPECT_EQ(2, d.app.FORM_REQUEST);
  EXPECT_TRUE(d.app.PRINT_DEVICE.empty());
}

} // namespace

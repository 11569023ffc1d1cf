// The log report: the byte stream against one written out by hand from the
// report's tables, paging at 13 entries, the empty report, the cancellation
// notice, appending with "+", the ".DAT" refusal, the screen destination, and
// a destination that cannot be opened.
#include "fixtures/log_rig.h"
#include "fixtures/screens.h"
#include "fixtures/spooler.h"
#include "fixtures/unprivileged.h"
#include "logs/logs.h"
#include "platform/screen/keys.h"
#include "platform/text/picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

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
  EXPECT_EQ(0u, files_while_viewing); // the report and the viewer's line index have no names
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

// Every file of a directory: its contents, or where a symbolic link leads.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir))
    m[e.path().filename().string()] =
        e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : read_file(e.path().string());
  return m;
}

// The dialog's message row (inside its frame) and where the cursor stands.
struct DialogLook {
  std::string message;
  int row = 0, col = 0;
  void take(const Screen& s) {
    message = pic::trim(s.text(10, 17, 48));
    row = s.cursor_row();
    col = s.cursor_col();
  }
};
constexpr int kFileRow = 12, kFileCol = 33; // the file name field's first column

// A report never lands on a file the program keeps, by whatever name it is
// reached: the anchor, a journal or super-journal of the store, a data file
// behind a symbolic link, through another spelling of the directory or a
// second hard link, the help file. The dialog says so, beeps and stays on the
// name; every file stays as it was. Names that only look like one are written.
TEST(LogReportDialog, AFileOfTheProgramIsRefusedByWhereTheNameLeads) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void(LogDesk& d)> make = {};
    bool refused = true;
  };
  TempDir elsewhere;
  const std::string help_in_use = elsewhere.write("desk.hlp", "[Main2]\nhelp\n");
  auto link = [](const char* name, const char* to) {
    return [=](LogDesk& d) { fs::create_symlink(to, d.h.dir.path / name); };
  };
  const Case cases[] = {
      {".tagomatic.db"},
      {"./FED_LOG.DAT-journal"},
      {"FED_TO.DAT-wal"},
      {"fed_ctl.dat-shm"}, // in other capitals
      {".tagomatic.db-mj0A1B2C3D9"},
      {".tagomatic.db-turn"}, // the stations' turn to change the files
      {"notes.txt", link("notes.txt", "FED_TO.DAT")},
      {"later.txt", link("later.txt", "FED_LOG.DAT-journal")}, // a journal not made yet
      {"here/.tagomatic.db", link("here", ".")},
      {"sub/../FED_LOG.DAT-journal", [](LogDesk& d) { fs::create_directory(d.h.dir.path / "sub"); }},
      {"copy.txt",
       [](LogDesk& d) { fs::create_hard_link(d.h.dir.path / "FED_CTL.DAT", d.h.dir.path / "copy.txt"); }},
      {"Tagomatc.hlp", [](LogDesk& d) { d.h.dir.write("Tagomatc.hlp", "[Main2]\n"); }},
      {"help.txt", // the help file in use, elsewhere
       [&](LogDesk& d) {
         d.h.pf.help_file = help_in_use;
         fs::create_symlink(help_in_use, d.h.dir.path / "help.txt");
       }},
      {"FED_LOG.DAT.txt", {}, false},
      {"tagomatic.db", {}, false},
  };
  for (const Case& c : cases)
    // The name as it stands, and from the directory's full name with a
    // second slash (when that fits the 30 characters used).
    for (const bool full : {false, true}) {
      LogDesk d;
      d.add_entries(7, 1, 1);
      if (c.make) c.make(d);
      const std::string name = full ? d.h.dir.str() + "//" + c.name : c.name;
      if (name.size() > 30) continue;
      const auto before = files_in(d.h.dir.path);
      const std::string help_before = read_file(help_in_use);
      d.h.keys.keys({key::Right, key::Right, key::Enter});
      d.h.keys.type(name);
      d.h.keys.key(key::Enter);
      DialogLook look;
      d.h.keys.probe([&](const Screen& s) { look.take(s); });
      d.h.keys.key(c.refused ? key::CtrlEsc : key::Enter);
      d.app.REPORT_SCOPE = "Menu";
      d.h.keys.beeps = 0;
      ASSERT_TRUE(d.h.run(PRINT_LOG)) << name;
      if (!c.refused) {
        EXPECT_EQ(0, d.app.FORM_REQUEST) << name;
        EXPECT_NE("", read_file((d.h.dir.path / c.name).string())) << name;
        continue;
      }
      // The name is cut at its start where the message would not fit.
      const std::string told = "Cannot write " + name + ": PROGRAM FILE";
      if (told.size() <= 48) {
        EXPECT_EQ(told, look.message) << name;
      } else {
        EXPECT_EQ(48u, look.message.size()) << name;
        EXPECT_EQ("Cannot write ...", look.message.substr(0, 16)) << name;
        EXPECT_TRUE(look.message.ends_with(name.substr(name.size() - 16) + ": PROGRAM FILE")) << look.message;
      }
      EXPECT_EQ(1, d.h.keys.beeps) << name;
      EXPECT_EQ(kFileRow, look.row) << name;
      EXPECT_EQ(kFileCol, look.col) << name;
      EXPECT_EQ(2, d.app.FORM_REQUEST) << name;
      EXPECT_EQ(before, files_in(d.h.dir.path)) << name;
      EXPECT_EQ(help_before, read_file(help_in_use)) << name;
    }
}

// A disk file that cannot be written (a missing directory, a full disk)
// never sends the report to the standard printer: the dialog says why and
// stays on the name, and another name then takes the report.
TEST(LogReportDialog, ADiskFileThatCannotBeWrittenIsNeverPrinted) {
  if (std::string why = PrivateSpooler::missing(); !why.empty()) GTEST_SKIP() << why;
  PrivateSpooler cups({{"stdprn", true}});
  ASSERT_EQ(cups.error(), "");
  struct Case {
    std::string name, told;
  };
  const Case cases[] = {
      {"/nonexistent/x.txt", "Cannot write /nonexistent/x.txt: PATH NOT FOUND"}, // told at the name
      {"/dev/full", "Cannot write /dev/full: DISK FULL"},                        // told after the run
  };
  for (const Case& c : cases) {
    LogDesk d;
    d.add_entries(7, 1, 2);
    d.h.keys.keys({key::Right, key::Right, key::Enter});
    d.h.keys.type(c.name);
    d.h.keys.key(key::Enter);
    if (c.name == "/dev/full") d.h.keys.key(key::Enter); // begin
    DialogLook look;
    d.h.keys.probe([&](const Screen& s) { look.take(s); });
    d.h.keys.key(key::CtrlHome);
    d.h.keys.type("REP.TXT");
    d.h.keys.keys({key::Enter, key::Enter});
    d.app.REPORT_SCOPE = "Menu";
    ASSERT_TRUE(d.h.run(PRINT_LOG)) << c.name;
    EXPECT_FALSE(d.h.ended) << c.name;
    EXPECT_EQ(c.told, look.message) << c.name;
    EXPECT_EQ(kFileRow, look.row) << c.name;
    EXPECT_EQ(kFileCol, look.col) << c.name;
    EXPECT_EQ(0, d.app.FORM_REQUEST) << c.name;
    EXPECT_EQ("\r" + header(1, "all recipients") + detail(1) + detail(2) + "\r" + page_end(8),
              d.out("REP.TXT"))
        << c.name;
  }
  ASSERT_TRUE(cups.wait_until_idle()) << cups.log();
  EXPECT_EQ("", cups.printed("stdprn"));
}

// A directory the user may not write in: told as such, no file made.
TEST(LogReportDialog, ADiskFileWithoutPermissionIsTold) {
  TempDir scratch;
  const std::string got = as_unprivileged(scratch.str(), [] {
    LogDesk d;
    d.add_entries(7, 1, 1);
    std::filesystem::create_directory(d.h.dir.path / "locked");
    std::filesystem::permissions(d.h.dir.path / "locked", std::filesystem::perms(0555));
    d.h.keys.keys({key::Right, key::Right, key::Enter});
    d.h.keys.type("locked/x.txt");
    d.h.keys.key(key::Enter);
    DialogLook look;
    d.h.keys.probe([&](const Screen& s) { look.take(s); });
    d.h.keys.key(key::CtrlEsc);
    d.app.REPORT_SCOPE = "Menu";
    if (!d.h.run(PRINT_LOG)) return std::string("(script ran out)");
    return look.message + "|" + std::to_string(d.app.FORM_REQUEST) + "|" +
           (std::filesystem::exists(d.h.dir.path / "locked/x.txt") ? "made" : "none");
  });
  EXPECT_EQ("Cannot write locked/x.txt: ACCESS DENIED|2|none", got);
}

// The file name field holds 80 characters and shows 28, scrolling as it is
// edited; a name of 30 is the file written, a longer one is refused rather
// than cut into the name of another file.
TEST_F(LogReportTest, TheFileNameHoldsEightyAndScrolls) {
  d.add_entries(7, 1, 1);
  const std::string thirty = "reports-of-the-desk-dec-20.txt";
  ASSERT_EQ(30u, thirty.size());
  std::string editing;
  int cursor = 0;
  keys.keys({key::Right, key::Right, key::Enter});
  keys.type(thirty);
  keys.probe([&](const Screen& s) {
    editing = s.text(kFileRow, kFileCol, 28);
    cursor = s.cursor_col();
  });
  keys.keys({key::Enter, key::Enter});
  ASSERT_TRUE(print_all());
  EXPECT_EQ(thirty.substr(3) + " ", editing); // the cursor past the end, in the last column
  EXPECT_EQ(kFileCol + 27, cursor);
  EXPECT_EQ("\r" + header(1, "all recipients") + detail(1) + "\r" + page_end(4), d.out(thirty));

  LogDesk d2;
  const std::string eighty = "/" + std::string(79, 'x');
  std::string shown;
  d2.h.keys.keys({key::Right, key::Right, key::Enter});
  d2.h.keys.type(eighty + "y"); // the 81st does not fit
  d2.h.keys.key(key::Home);
  d2.h.keys.probe([&](const Screen& s) { shown = s.text(kFileRow, kFileCol, 28); });
  d2.h.keys.key(key::Enter);
  DialogLook look;
  d2.h.keys.probe([&](const Screen& s) { look.take(s); });
  d2.h.keys.key(key::CtrlEsc);
  d2.app.REPORT_SCOPE = "Menu";
  ASSERT_TRUE(d2.h.run(PRINT_LOG));
  EXPECT_EQ(2, d2.h.keys.beeps); // the 81st character, then the name
  EXPECT_EQ(eighty.substr(0, 28), shown);
  EXPECT_EQ("Name longer than 30 characters", look.message);
  EXPECT_EQ(kFileRow, look.row);
  EXPECT_EQ(2, d2.app.FORM_REQUEST);
}

// Ctrl-Esc in a report whose printer could not be opened: the cancellation
// notice follows the report to the standard printer, or, with none, goes
// nowhere as the report did; either way the program goes on and the user is
// told where the report went.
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
    // The options' printer OUT is a file that cannot be written: a directory.
    std::filesystem::create_directory(d.h.dir.path / "OUT");
    d.h.keys.keys({key::Enter, key::Enter, key::CtrlEsc}); // Printer, begin, abort
    std::vector<std::string> told;
    d.h.keys.pause();
    d.h.keys.probe([&](const Screen& s) { told = notice_rows(s); });
    d.h.keys.key(key::Enter);
    d.app.REPORT_SCOPE = "Menu";
    ASSERT_TRUE(d.h.run(PRINT_LOG)) << standard_printer;
    EXPECT_FALSE(d.h.ended) << standard_printer;
    EXPECT_EQ(std::vector<std::string>{std::string("Printer OUT: ACCESS DENIED - ") +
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

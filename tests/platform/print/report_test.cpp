/*
 * Holds the renderer, the paging of reports and the opening of devices to exact bytes, since the
 * printed forms are told apart from a shifted page by nothing else. Tables of items stand in for
 * the real forms; render_section gives the bytes expected of one section, and a Report sends the
 * same sections through Devices into files of a TempDir. A test then closes the report, which
 * writes the page end, and only after that reads the file back and compares. One ErrorState is
 * shared by the devices and the report of a test: a failed open leaves its code there, and the
 * next successful open clears it.
 */
#include "platform/print/device.h"
#include "platform/print/report.h"

#include "fixtures/spooler.h"
#include "fixtures/temp_dir.h"
#include "fixtures/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A map that reaches no real port and asks no spooler.
DeviceMap test_map(const TempDir& d) {
  // The parallel, USB and serial entries are path prefixes to which a port's number is added, so
  // LPT1 becomes "lp0" in the temporary directory. A port is there only once a test creates its
  // file. No standard printer is set, so output that cannot be opened has nowhere to go unless a
  // test sets one.
  DeviceMap m;
  m.parallel = d.file("lp");
  m.usb_parallel = d.file("usblp");
  m.serial = d.file("ttyS");
  m.spooler = false;
  return m;
}

struct Slot {
  int line, col, width;
};

// A section of value slots only, as the forms declare them.
ReportSection slots(int lines, std::initializer_list<Slot> table) {
  // Items are added without text, which makes each a slot that takes the next entry of the values
  // given at print time, in the order of the table.
  ReportSection s{lines, {}};
  for (const Slot& t : table)
    s.items.push_back({t.line, t.col, t.width});
  return s;
}

// Gives one value for each item, longer than its slot on purpose: if the renderer stopped cutting
// to the width, "overflow" would show up in the byte counts. It counts all items, so it suits only
// sections made of slots; literals take no value and would shift the ones after them.
std::vector<std::string> dummy_values(const ReportSection& s) {
  std::vector<std::string> v;
  for (const ReportItem& it : s.items)
    v.push_back(std::string(static_cast<size_t>(it.width), 'W') + "overflow");
  return v;
}

// The printed forms, positions only.
const ReportSection kUsaAirbill =
    slots(31, {{0, 0, 10},   {0, 11, 10},  {4, 5, 11},  {4, 25, 8},   {6, 5, 25},  {6, 31, 12}, {6, 46, 18},
               {6, 68, 12},  {8, 5, 30},   {8, 36, 5},  {8, 46, 25},  {8, 75, 5},  {10, 5, 30}, {10, 46, 31},
               {12, 5, 15},  {12, 26, 2},  {12, 32, 5}, {12, 46, 15}, {12, 65, 2}, {12, 70, 5}, {14, 5, 24},
               {14, 55, 25}, {15, 8, 1},   {15, 14, 1}, {15, 26, 1},  {15, 39, 1}, {16, 5, 1},  {16, 17, 20},
               {16, 44, 5},  {16, 52, 15}, {16, 70, 5}, {19, 22, 1},  {20, 5, 1},  {20, 27, 1}, {21, 5, 1},
               {21, 13, 1},  {21, 32, 1},  {22, 5, 1},  {22, 13, 1},  {22, 22, 1}, {23, 5, 1},  {23, 13, 1},
               {23, 22, 1},  {24, 5, 1},   {24, 13, 1}, {26, 5, 1},   {26, 13, 1}, {27, 13, 1}, {27, 22, 1},
               {29, 5, 1},   {29, 13, 1},  {30, 22, 1}});

const ReportSection kIntlAirbill = slots(
    66, {{0, 0, 10},   {0, 11, 10}, {4, 0, 8},    {7, 0, 11},   {7, 21, 12},  {7, 41, 1},   {7, 50, 1},
         {9, 0, 30},   {9, 41, 25}, {11, 0, 25},  {11, 41, 18}, {11, 64, 12}, {15, 0, 30},  {15, 41, 31},
         {17, 0, 19},  {17, 21, 2}, {17, 41, 19}, {17, 64, 2},  {19, 0, 7},   {19, 22, 10}, {19, 41, 7},
         {19, 64, 10}, {21, 0, 24}, {26, 1, 1},   {26, 41, 1},  {26, 58, 1},  {27, 2, 1},   {27, 10, 1},
         {27, 28, 1},  {27, 42, 1}, {32, 1, 1},   {32, 17, 1},  {33, 2, 1},   {34, 1, 1},   {35, 2, 1},
         {35, 9, 20},  {35, 31, 5}});

const ReportSection kCanadaAirbill =
    slots(33, {{0, 0, 10},  {0, 11, 10}, {4, 2, 8},    {6, 2, 11},   {6, 21, 12},  {6, 41, 1},   {6, 52, 1},
               {8, 2, 25},  {8, 41, 18}, {8, 66, 12},  {10, 2, 30},  {10, 41, 25}, {12, 2, 30},  {12, 41, 31},
               {14, 2, 19}, {14, 22, 2}, {14, 29, 10}, {14, 41, 19}, {14, 62, 2},  {14, 70, 10}, {16, 2, 24},
               {16, 32, 1}, {16, 42, 1}, {17, 32, 1},  {18, 3, 1},   {18, 11, 1},  {18, 18, 1},  {18, 40, 1},
               {18, 47, 1}, {18, 58, 1}, {18, 69, 1},  {20, 40, 1},  {20, 47, 20}, {20, 70, 5}});

const ReportSection kExpressLabel = slots(18, {{0, 0, 10},
                                               {0, 11, 10},
                                               {12, 16, 12},
                                               {13, 15, 26},
                                               {14, 11, 30},
                                               {14, 49, 18},
                                               {14, 68, 12},
                                               {15, 11, 30},
                                               {15, 49, 25},
                                               {16, 11, 15},
                                               {16, 28, 2},
                                               {16, 31, 10},
                                               {16, 49, 31},
                                               {17, 49, 19},
                                               {17, 69, 2},
                                               {17, 73, 10}});

// Prints as a single CR and moves the paper by no line. The tests print it as a report's trailer,
// which is why a lone "\r" stands before the page end in their expected streams.
const ReportSection kEmpty{0, {}};

// Must stay above kLogHeader, whose items take its c_str() while they are initialised; objects of
// one file are initialised from top to bottom.
const std::string kDashes(80, '-');

// The log report: a 6-line page header and a 4-line entry.
const ReportSection kLogHeader{
    6,
    {{0, 0, 10},
     {0, 20, 10},
     {1, 59, 11},
     {1, 73, 7},
     {2, 0, 24, "Show transaction log for"},
     {2, 25, 19},
     {2, 71, 4, "Page"},
     {2, 77, 3},
     {3, 0, 80, kDashes.c_str()},
     {4, 3, 69, "Airbill# Name               Company                   Date     Service"},
     {5, 0, 80, kDashes.c_str()}}};

const ReportSection kLogDetail{4,
                               {{0, 0, 11},
                                {0, 12, 18},
                                {0, 31, 25},
                                {0, 57, 8},
                                {0, 66, 14},
                                {1, 0, 9, "Payment :"},
                                {1, 10, 11},
                                {1, 22, 5, "Form:"},
                                {1, 28, 13},
                                {1, 42, 12, "Reference #:"},
                                {1, 55, 24},
                                {2, 0, 9, "Delivery:"},
                                {2, 10, 35},
                                {2, 45, 35}}};

std::string lf(int n) { return std::string(static_cast<size_t>(n), '\n'); }

// The lines a stream moves the paper: its line feeds. Counted, not rendered,
// so that it holds the renderer to the forms' lengths.
long lines_fed(const std::string& bytes) { return long(std::count(bytes.begin(), bytes.end(), '\n')); }

} // namespace

// ---- rendering

TEST(ReportRender, FollowsTheLineRules) {
  // The length is given because a string built from the literal alone would stop at the first NUL
  // and be empty.
  const std::string nul2("\0\0", 2);
  struct Case {
    const char* what;
    ReportSection section;
    std::vector<std::string> values;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty section is one CR", {5, {}}, {}, "\r"},
      {"one line, last-line ending", {1, {{0, 0, 3}}}, {"ab"}, "ab \r\n\r"},
      {"gap lines become LFs", {4, {{0, 0, 1}, {2, 0, 1}}}, {"a", "b"}, "a\n\n\rb\r\n\n\r"},
      {"cut to the width", {1, {{0, 0, 3}}}, {"abcdef"}, "abc\r\n\r"},
      {"inner gaps blank, nothing after the last item",
       {1, {{0, 2, 2}, {0, 6, 1}}},
       {"x", "y"},
       "  x   y\r\n\r"},
      {"literals and slots in item order",
       {2, {{0, 0, 4, "Pay:"}, {0, 5, 3}, {1, 0, 2, "F:"}, {1, 3, 2}}},
       {"abc", "de"},
       "Pay: abc\n\rF: de\r\n\r"},
      {"missing values print blank", {1, {{0, 0, 2}, {0, 3, 2}}}, {"ab"}, "ab   \r\n\r"},
      {"control bytes and NULs as they stand",
       {1, {{0, 0, 3}, {0, 4, 2}}},
       {"\x1b\x0f", nul2},
       std::string("\x1b\x0f  \0\0\r\n\r", 9)},
      {"table order does not matter", {3, {{2, 1, 1}, {0, 0, 1}}}, {"b", "a"}, "a\n\n\r b\r\n\r"},
      {"a later item overwrites on the same line", {1, {{0, 0, 4}, {0, 2, 1}}}, {"abcd", "X"}, "abXd\r\n\r"},
      {"lines beyond the last printed line still advance", {10, {{3, 0, 1}}}, {"z"}, "z\r" + lf(7) + "\r"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_section(c.section, c.values), c.bytes) << c.what;
}

// A section without items counts as no lines whatever size it declares, which agrees with its
// rendering as a bare CR. Paging would drift from the paper if the two differed.
TEST(ReportRender, CountsLines) {
  EXPECT_EQ(section_lines(kEmpty), 0);
  EXPECT_EQ(section_lines(ReportSection{5, {}}), 0);
  EXPECT_EQ(section_lines(kLogDetail), 4);
  // An item below the declared size stretches the section rather than moving the paper back.
  EXPECT_EQ(section_lines(ReportSection{2, {{4, 0, 1}}}), 5);
  EXPECT_EQ(render_section(ReportSection{2, {{4, 0, 1}}}, {"q"}), "q\r\n\r");
}

TEST(ReportImages, FormsHaveTheirByteCounts) {
  struct Case {
    const char* form;
    const ReportSection& image;
    size_t bytes;
    int lines;
  };
  const Case cases[] = {
      {"USA airbill", kUsaAirbill, 830, 31},
      {"international airbill", kIntlAirbill, 701, 66},
      {"Canada airbill", kCanadaAirbill, 646, 33},
      {"Express Mail label", kExpressLabel, 433, 18},
  };
  for (const Case& c : cases) {
    std::string out = render_section(c.image, dummy_values(c.image));
    EXPECT_EQ(out.size(), c.bytes) << c.form;
    EXPECT_EQ(section_lines(c.image), c.lines) << c.form;
    EXPECT_EQ(static_cast<int>(std::count(out.begin(), out.end(), '\n')), c.lines) << c.form;
    // The paper is moved by line feeds alone; a form feed would add a jump that the line count
    // does not see.
    EXPECT_EQ(out.find('\f'), std::string::npos) << c.form;
  }
}

TEST(ReportImages, UsaAirbillLineFeedsFollowTheForm) {
  std::string out = render_section(kUsaAirbill, dummy_values(kUsaAirbill));
  // Line 0 is the two printer code fields, then four LFs to line 4.
  EXPECT_EQ(out.substr(0, 26), std::string(10, 'W') + " " + std::string(10, 'W') + "\n\n\n\n\r");
  EXPECT_EQ(out.substr(out.size() - 27), "\r" + std::string(22, ' ') + "W\r\n\r");
}

// ---- streams of whole reports

TEST(ReportStream, UsaAirbillIsThirtyThreeLines) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  write_file(d.file("AIRBILL.PRN"), "an older airbill");
  // Empties the file and leaves one CR in it. It has to come before the open with "+", which
  // appends; without this step the older airbill would stay in front of the new one.
  pre_open(dev, err, "AIRBILL.PRN");
  EXPECT_FALSE(err.failed());
  Report r(dev, err);
  // The page is two lines longer than the 31-line form, and the page end written by close makes up
  // the difference.
  r.open("+AIRBILL.PRN", ReportDecl{33});
  r.print(kUsaAirbill, dummy_values(kUsaAirbill));
  r.print(kEmpty); // trailer
  r.close();
  EXPECT_FALSE(err.failed());
  const std::string image = render_section(kUsaAirbill, dummy_values(kUsaAirbill));
  // In order: the CR of pre_open, the CR of the missing page header, the form, the trailer's CR,
  // then the page end of CR, 33 - 31 = 2 LFs and the empty footer's CR. That is 2 + 830 + 1 + 4 =
  // 837 bytes.
  EXPECT_EQ(read_file(d.file("AIRBILL.PRN")), "\r\r" + image + "\r" + "\r\n\n\r");
  EXPECT_EQ(read_file(d.file("AIRBILL.PRN")).size(), 837u);
  EXPECT_EQ(lines_fed(read_file(d.file("AIRBILL.PRN"))), 33); // the form's length, whatever is on it
}

TEST(ReportStream, FullPageFormsEndWithoutLineFeeds) {
  struct Case {
    const ReportSection& image;
    int page_length;
  };
  for (const Case& c : {Case{kIntlAirbill, 66}, Case{kCanadaAirbill, 33}}) {
    TempDir d;
    Devices dev(d.path.string(), test_map(d));
    ErrorState err;
    pre_open(dev, err, "OUT");
    Report r(dev, err);
    r.open("+OUT", ReportDecl{c.page_length});
    r.print(c.image, dummy_values(c.image));
    r.print(kEmpty);
    r.close();
    // The form fills its page, so the page end has no lines to feed. The three closing CRs are the
    // trailer, the start of the page end and the empty footer.
    EXPECT_EQ(read_file(d.file("OUT")), "\r\r" + render_section(c.image, dummy_values(c.image)) + "\r\r\r");
    EXPECT_EQ(lines_fed(read_file(d.file("OUT"))), c.page_length);
  }
}

TEST(ReportStream, ExpressMailWithoutSenderStillFeedsOneLabel) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  pre_open(dev, err, "LABEL.TXT");
  Report r(dev, err);
  r.open("+LABEL.TXT", ReportDecl{25});
  r.print(kEmpty);
  r.close();
  // Four CRs come first: pre_open, the empty header, the trailer and the start of the page end.
  // Nothing was printed on the page, so all 25 lines are fed and the next label still starts at
  // its top.
  EXPECT_EQ(read_file(d.file("LABEL.TXT")), "\r\r\r\r" + lf(25) + "\r");
}

TEST(ReportStream, ExpressMailSecondLabelStartsANewPage) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  Report r(dev, err);
  r.open("LABEL.TXT", ReportDecl{25});
  const std::string image = render_section(kExpressLabel, dummy_values(kExpressLabel));
  r.print(kExpressLabel, dummy_values(kExpressLabel));
  r.print(kExpressLabel, dummy_values(kExpressLabel));
  r.close();
  // Two labels need 36 lines and a page has 25, so the second print first ends the page with 25 -
  // 18 = 7 LFs and an empty footer, then starts page 2 with the CR of its empty header. There is
  // no CR of pre_open here because the file is opened directly.
  EXPECT_EQ(read_file(d.file("LABEL.TXT")),
            "\r" + image + "\r" + lf(7) + "\r" + "\r" + image + "\r" + lf(7) + "\r");
  EXPECT_EQ(lines_fed(read_file(d.file("LABEL.TXT"))), 2 * 25);
  EXPECT_EQ(r.page(), 2);
}

namespace {

// The log report printed to a file: pre-open, header, entries, trailer, page end.
struct LogRun {
  std::string bytes;
  std::vector<int> header_pages;
  int16_t line = 0, page = 0;
};

// Values for the six slots of kLogHeader, in table order. The page number is padded on the left to
// its three columns, as the renderer pads on the right; it may have at most three digits.
std::vector<std::string> log_header_values(int page) {
  std::string num = std::to_string(page);
  return {"\x1b@",   "\x1bP",          "JAN  2,1995",
          "10:30AM", "all recipients", std::string(3 - num.size(), ' ') + num};
}

// Starting from 10000000000 gives each entry a different number of exactly 11 digits, the width of
// its slot, so that a test can find one entry in the stream.
std::vector<std::string> log_entry(int i) {
  return {std::to_string(10000000000LL + i),
          "Name",
          "Company",
          " 1/02/95",
          "Priority Lette",
          "Sender",
          "USA Only",
          "REF",
          " Del. Wkday",
          ""};
}

LogRun run_log(int entries) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  LogRun run;
  pre_open(dev, err, "LOG.TXT");
  Report r(dev, err);
  // The header values are asked for each time a page starts, and page() already gives the new
  // page's number by then. The callback holds run and r by reference, so both must outlive the
  // printing.
  r.open("+LOG.TXT", ReportDecl{54, &kLogHeader}, [&] {
    run.header_pages.push_back(r.page());
    return log_header_values(r.page());
  });
  for (int i = 0; i < entries; ++i)
    r.print(kLogDetail, log_entry(i));
  r.print(kEmpty);
  // The counters are taken before close, so that they tell where the last entry left the paper and
  // not what the page end did to them.
  run.line = r.line();
  run.page = r.page();
  r.close();
  EXPECT_FALSE(err.failed());
  run.bytes = read_file(d.file("LOG.TXT"));
  return run;
}

} // namespace

TEST(ReportStream, LogPageOfThirteenEntriesPadsToFiftyFour) {
  LogRun run = run_log(13);
  std::string expect = "\r" + render_section(kLogHeader, log_header_values(1));
  for (int i = 0; i < 13; ++i)
    expect += render_section(kLogDetail, log_entry(i));
  // Thirteen entries of 4 lines use 52 of the 54 lines. The trailer gives the first CR, and the
  // page end feeds the 2 lines left.
  expect += "\r" + std::string("\r\n\n\r");
  EXPECT_EQ(run.bytes, expect);
  EXPECT_EQ(run.header_pages, std::vector<int>{1});
  EXPECT_EQ(run.page, 1);
  // The line counter starts at 1 and counts the header as well: 1 + 6 = 7 after the header, and 59
  // after 52 lines of entries.
  EXPECT_EQ(run.line, 7 + 52);
  // Written out: a page is 60 lines on the paper (its 6-line header and 54
  // more), and an entry's first line stands in its columns.
  EXPECT_EQ(lines_fed(run.bytes), 60);
  EXPECT_NE(run.bytes.find("\r10000000012 Name" + std::string(15, ' ') + "Company" + std::string(20, ' ') +
                           "1/02/95 Priority Lette\n\rPayment : Sender"),
            std::string::npos);
  // Printer codes go out as they stand; the header ends CR LF CR, an entry CR LF LF CR.
  const std::string header = render_section(kLogHeader, log_header_values(1));
  EXPECT_TRUE(header.starts_with("\x1b@" + std::string(18, ' ') + "\x1bP" + std::string(8, ' ') + "\n\r"));
  EXPECT_TRUE(header.ends_with("\r" + kDashes + "\r\n\r"));
  EXPECT_TRUE(
      render_section(kLogDetail, log_entry(0)).ends_with(" Del. Wkday" + std::string(59, ' ') + "\r\n\n\r"));
}

TEST(ReportStream, FourteenthLogEntryStartsPageTwo) {
  LogRun run = run_log(14);
  std::string expect = "\r" + render_section(kLogHeader, log_header_values(1));
  for (int i = 0; i < 13; ++i)
    expect += render_section(kLogDetail, log_entry(i));
  // A fourteenth entry would need 56 lines of 54, so the page is ended before it prints, and no
  // entry is split over two pages. The 2 lines left are fed, then header 2 follows. The trailer is
  // absent here, as it is printed once by the test and not by each page.
  expect += "\r\n\n\r" + render_section(kLogHeader, log_header_values(2));
  expect += render_section(kLogDetail, log_entry(13));
  // Page 2 holds one entry, so after the trailer the page end feeds 54 - 4 = 50 lines.
  expect += "\r" + ("\r" + lf(50) + "\r");
  EXPECT_EQ(run.bytes, expect);
  EXPECT_EQ(run.header_pages, (std::vector<int>{1, 2}));
  EXPECT_NE(run.bytes.find("Page    2"), std::string::npos);
  EXPECT_GT(run.bytes.find("10000000013"), run.bytes.find("Page    2"));
  EXPECT_EQ(lines_fed(run.bytes), 2 * 60);
  // The counter starts again with each page: 7 after the header, 11 after one entry.
  EXPECT_EQ(run.line, 7 + 4);
}

TEST(ReportStream, EmptyLogIsOneHeaderPagePadded) {
  LogRun run = run_log(0);
  EXPECT_EQ(run.bytes, "\r" + render_section(kLogHeader, log_header_values(1)) + "\r" + "\r" + lf(54) + "\r");
  EXPECT_EQ(lines_fed(run.bytes), 60);
  EXPECT_NE(run.bytes.find("Show transaction log for all recipients"), std::string::npos);
}

TEST(ReportPaging, BreaksSkipsPastFootersAndHonoursStar) {
  const ReportSection head{1, {{0, 0, 1, "H"}}};
  const ReportSection foot{1, {{0, 0, 1}}};
  const ReportSection one{1, {{0, 0, 1, "d"}}};
  const ReportSection tall{5, {{0, 0, 1, "T"}}};
  const std::string H = "H\r\n\r", d = "d\r\n\r", T = "T\r" + lf(5) + "\r";
  struct Case {
    const char* what;
    const char* device;
    std::vector<const ReportSection*> details;
    std::string bytes;
  };
  // The page length of 2 counts only the sections between header and footer. At a break the lines
  // left are fed and the footer printed, unless the page has already run past its length, when the
  // next header follows directly. At close the footer is printed even then, as the second case
  // shows. A section taller than the page prints on a fresh one, since a break before it would
  // gain no room and could repeat without end.
  const Case cases[] = {
      {"break: footer then header",
       "OUT",
       {&one, &one, &one},
       H + d + d + "\r" + "F\r\n\r" + H + d + "\r\n" + "F\r\n\r"},
      {"a tall section on a fresh page prints there", "OUT", {&tall}, H + T + "\r" + "F\r\n\r"},
      {"page already past its length: no footer before the next header",
       "OUT",
       {&tall, &one},
       H + T + H + d + "\r\n" + "F\r\n\r"},
      {"star: no page end at close", "*OUT", {&one}, H + d},
      {"star then plus appends without page end", "*+OUT", {&one}, "old" + H + d},
  };
  for (const Case& c : cases) {
    TempDir d0;
    Devices dev(d0.path.string(), test_map(d0));
    ErrorState err;
    write_file(d0.file("OUT"), "old");
    Report r(dev, err);
    // The header is a literal and needs no values, so its callback is empty; the footer has one
    // slot, which its callback fills with "F".
    r.open(c.device, ReportDecl{2, &head, &foot}, {}, [] { return std::vector<std::string>{"F"}; });
    for (const ReportSection* s : c.details)
      r.print(*s);
    r.close();
    EXPECT_FALSE(r.is_open());
    EXPECT_EQ(read_file(d0.file("OUT")), c.bytes) << c.what;
  }
}

TEST(ReportPaging, NoPagingNeverBreaks) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  Report r(dev, err);
  r.open("OUT", ReportDecl{0});
  for (int i = 0; i < 100; ++i)
    r.print(kLogDetail);
  EXPECT_EQ(r.page(), 1);
  // Without a header the counter starts at 1, so 100 entries of 4 lines bring it to 401, while
  // lines_on_page counts only the 400 lines used.
  EXPECT_EQ(r.line(), 401);
  EXPECT_EQ(r.lines_on_page(), 400);
  r.close();
  const std::string bytes = read_file(d.file("OUT"));
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "\r\r\r"); // last entry's CR, then CR and the empty footer
}

TEST(ReportCounters, LineCounterIsSixteenBits) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  Report r(dev, err);
  r.open("NUL", ReportDecl{0});
  // The counter passes 32767 at the 33rd print: 1 + 33 * 1000 = 33001, which as 16 bits is 33001 -
  // 65536 = -32535. A page length of 0 keeps a break from starting the count again, and NUL keeps
  // the output from being stored.
  const ReportSection big{1000, {{0, 0, 1, "x"}}};
  for (int i = 0; i < 33; ++i)
    r.print(big);
  EXPECT_EQ(r.line(), -32535); // 33001 wrapped
  r.close();
}

TEST(ReportCounters, PrintOnClosedReportSetsFileNotOpen) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  Report r(dev, err);
  r.print(kLogDetail);
  EXPECT_EQ(err.code, err::FileNotOpen);
}

// A report left open (the program ends while it prints) still ends its
// page, so that the paper stands at the top of the next form; "*" asks for
// no page end.
TEST(ReportCounters, DestructorClosesWithThePageEnd) {
  // One line of ten is used, so the page end of "OUT" feeds 9 lines. With "*" the stream stops
  // after the section.
  for (auto [device, out] :
       {std::pair{"OUT", "\rx\r\n\r\r\n\n\n\n\n\n\n\n\n\r"}, std::pair{"*OUT", "\rx\r\n\r"}}) {
    TempDir d;
    Devices dev(d.path.string(), test_map(d));
    ErrorState err;
    {
      // The inner block ends the report's life before the file is read. The devices and the error
      // state are declared outside it because the destructor still writes through them.
      Report r(dev, err);
      r.open(device, ReportDecl{10});
      r.print(ReportSection{1, {{0, 0, 1, "x"}}});
    }
    EXPECT_EQ(read_file(d.file("OUT")), out) << device;
  }
}

// ---- devices

TEST(DeviceNames, TrimsAndTakesOffPrefixes) {
  struct Case {
    std::string raw;
    const char* name;
    bool append, no_footer;
  };
  // Blanks are taken off around the prefix as well as the name, and trailing NULs go too, as a
  // fixed-size field may carry them. The case of the name is kept; matching port names without
  // regard to case is left to the opening.
  const Case cases[] = {
      {"  LPT1   ", "LPT1", false, false},
      {"+FILE.TXT", "FILE.TXT", true, false},
      {" + lpt1 ", "lpt1", true, false},
      {"*PRN", "PRN", false, true},
      {"*+A", "A", true, true},
      {"", "", false, false},
      {std::string("X\0\0", 3), "X", false, false},
  };
  for (const Case& c : cases) {
    DeviceName dn = parse_device_name(c.raw);
    EXPECT_EQ(dn.name, c.name) << c.raw;
    EXPECT_EQ(dn.append, c.append) << c.raw;
    EXPECT_EQ(dn.no_footer, c.no_footer) << c.raw;
  }
}

TEST(DeviceFile, PlusAppendsOtherwiseTruncates) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"OUT.TXT", "old", "new"},
      {"+OUT.TXT", "old", "oldnew"},
      {"+NEW.TXT", nullptr, "new"}, // created when absent
      {"NEW2.TXT", nullptr, "new"},
  };
  for (const Case& c : cases) {
    std::string file = d.file(parse_device_name(c.name).name);
    // A null "before" leaves the file absent, so that the case also shows that opening creates it,
    // with or without "+".
    if (c.before) write_file(file, c.before);
    DeviceSink s = dev.open(c.name, err);
    EXPECT_FALSE(err.failed()) << c.name;
    EXPECT_EQ(s.write("new"), 0);
    EXPECT_EQ(s.close(), 0);
    EXPECT_EQ(read_file(file), c.after) << c.name;
  }
}

TEST(DeviceFile, RelativeToWorkdirAbsoluteAsGiven) {
  TempDir d, other;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  fs::create_directory(d.path / "sub");
  // The sink is a temporary that ends with the statement, so its bytes must reach the file without
  // a call to close. The directory "sub" is made first because opening a file does not create the
  // directories above it.
  dev.open("sub/R.TXT", err).write("a");
  dev.open(other.file("R.TXT"), err).write("b");
  EXPECT_EQ(read_file(d.file("sub/R.TXT")), "a");
  EXPECT_EQ(read_file(other.file("R.TXT")), "b");
}

TEST(DevicePorts, NamesMapWithoutRegardToCase) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  struct Case {
    const char* name;
    const char* node;
  };
  // Ports count from 1 and nodes from 0, so LPT3 is lp2 and COM4 is ttyS3. PRN is the same port as
  // LPT1.
  const Case cases[] = {
      {"LPT1", "lp0"}, {"lpt1", "lp0"},   {" Prn ", "lp0"},
      {"LPT3", "lp2"}, {"com1", "ttyS0"}, {"COM4", "ttyS3"},
  };
  for (const Case& c : cases) {
    write_file(d.file(c.node), "");
    DeviceSink s = dev.open(c.name, err);
    EXPECT_FALSE(err.failed()) << c.name;
    EXPECT_EQ(s.where(), d.file(c.node)) << c.name;
    EXPECT_EQ(s.write("\x1b@data\r"), 0);
    s.close();
    EXPECT_EQ(read_file(d.file(c.node)), "\x1b@data\r") << c.name;
    // Several names share a node; removing it keeps the bytes of one case from passing for those
    // of the next.
    fs::remove(d.file(c.node));
  }
  EXPECT_FALSE(fs::exists(d.file("LPT1"))); // never a file of the port's name
}

TEST(DevicePorts, UsbPrinterWhenNoParallelNode) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  // Only the USB node exists, with the same number the parallel one would have: LPT2 looks for
  // lp1, then usblp1.
  write_file(d.file("usblp1"), "");
  dev.open("LPT2", err).write("x");
  EXPECT_FALSE(err.failed());
  EXPECT_EQ(read_file(d.file("usblp1")), "x");
}

TEST(DevicePorts, NulDiscardsWithoutError) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  // An error is set beforehand to show that opening NUL counts as a success and clears it. A
  // discarded stream is not a lost one, so neither the open nor the write reports anything.
  err.set(err::AccessDenied);
  DeviceSink s = dev.open("nul", err);
  EXPECT_FALSE(err.failed());
  EXPECT_EQ(s.kind(), DeviceSink::Kind::Discard);
  EXPECT_FALSE(s.lost());
  EXPECT_EQ(s.write("x"), 0);
  EXPECT_TRUE(fs::is_empty(d.path));
}

TEST(DevicePorts, FifoCarriesTheStream) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  ASSERT_EQ(mkfifo((d.file("lp0")).c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    int fd = ::open((d.file("lp0")).c_str(), O_RDONLY);
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<size_t>(n));
    ::close(fd);
  });
  // The writer's open fails at once while the reader is not there yet; retry to a deadline.
  Report r(dev, err);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each failed attempt is closed before the next. With no standard printer in this map its bytes
  // go nowhere, so the reader sees just the one stream that was opened successfully.
  do {
    r.open("LPT1", ReportDecl{33});
    if (!err.failed()) break;
    r.close();
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_FALSE(err.failed());
  r.print(kUsaAirbill, dummy_values(kUsaAirbill));
  // Close comes before the join: the reader's loop ends when read returns 0, which happens only
  // once the writing end is closed. After the join, got can be read without a lock.
  r.close();
  reader.join();
  EXPECT_EQ(got, "\r" + render_section(kUsaAirbill, dummy_values(kUsaAirbill)) + "\r\n\n\r");
}

TEST(DevicePorts, FifoWithoutReaderFailsAtOnceAndReaderGoneIsAnError) {
  TempDir d;
  DeviceMap m = test_map(d);
  m.standard_printer = d.file("stdprn");
  Devices dev(d.path.string(), m);
  ErrorState err;
  ASSERT_EQ(mkfifo((d.file("lp0")).c_str(), 0600), 0);
  DeviceSink none = dev.open("LPT1", err); // no reader: must not hang
  EXPECT_EQ(err.code, err::FileNotFound);
  EXPECT_EQ(none.where(), d.file("stdprn"));

  // Opening the reading end with O_NONBLOCK returns at once though nobody writes yet; a blocking
  // open would wait for a writer that this same thread has still to open.
  int rfd = ::open((d.file("lp0")).c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rfd, 0);
  DeviceSink s = dev.open("LPT1", err);
  EXPECT_FALSE(err.failed());
  ::close(rfd);
  EXPECT_EQ(s.write("lost"), err::AccessDenied); // EPIPE, and the program lives on
}

TEST(DeviceFallback, UnopenableGoesToStandardPrinterWithError) {
  TempDir d;
  DeviceMap m = test_map(d);
  m.standard_printer = d.file("stdprn");
  Devices dev(d.path.string(), m);
  fs::create_directory(d.path / "ADIR");
  struct Case {
    const char* name;
    int code;
  };
  // A missing serial port is an error even though the standard printer takes the output, and so is
  // a blank name. Only the code differs between the cases; the bytes must land in the same place.
  const Case cases[] = {
      {"NODIR/R.TXT", err::PathNotFound}, // missing directory
      {"ADIR", err::AccessDenied},        // not writable as a file
      {"com2", err::FileNotFound},        // no such port
      {"   ", err::PathNotFound},         // no name at all
  };
  for (const Case& c : cases) {
    ErrorState err;
    // Starts each case without the standard printer's file, so that the bytes found there were
    // written by this case.
    fs::remove(d.file("stdprn"));
    Report r(dev, err);
    r.open(c.name, ReportDecl{3});
    r.print(ReportSection{1, {{0, 0, 2, "ok"}}});
    r.close();
    EXPECT_EQ(err.code, c.code) << c.name;
    EXPECT_EQ(err.text, err::text(c.code)) << c.name;
    // The report is complete in its new place: header CR, the line, and a page end of 3 - 1 = 2
    // LFs. The error of the open is still set after print and close, so a caller can learn
    // afterwards that the output went elsewhere.
    EXPECT_EQ(read_file(d.file("stdprn")), "\rok\r\n\r\r\n\n\r") << c.name;
  }
  EXPECT_FALSE(fs::exists(d.file("NODIR")));
}

TEST(DeviceFallback, PermissionDeniedIsAccessDenied) {
  TempDir d;
  write_file(d.file("RO.TXT"), "keep");
  fs::permissions(d.file("RO.TXT"), fs::perms::owner_read);
  // Root may write a file whatever its permission bits say, so the open is made without
  // privileges. The code and text come back as one string, which is all that the check outside
  // needs.
  std::string seen = as_unprivileged(d.path.string(), [&] {
    Devices dev(d.path.string(), test_map(d));
    ErrorState err;
    DeviceSink s = dev.open("RO.TXT", err);
    return std::to_string(err.code) + " " + err.text;
  });
  EXPECT_EQ("5 ACCESS DENIED", seen);
  EXPECT_EQ(read_file(d.file("RO.TXT")), "keep");
}

TEST(DeviceFallback, NothingToFallBackToLosesOutputButKeepsError) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d)); // no spooler, no standard printer
  ErrorState err;
  Report r(dev, err);
  r.open("NODIR/R.TXT", ReportDecl{3});
  // Printing and closing must work with no place for the bytes, and must not replace the code set
  // by the open.
  r.print(kLogDetail);
  r.close();
  EXPECT_EQ(err.code, err::PathNotFound);

  // The next successful open clears it.
  r.open("R.TXT", ReportDecl{3});
  EXPECT_FALSE(err.failed());
  r.close();
}

// The spooler is asked once for all the names a Devices opens, so a station
// whose spooler is slow to answer (or gone) waits for it once at most.
TEST(DeviceSpooler, IsAskedOnceForAllTheNames) {
  CountingSpooler spooler;
  ASSERT_TRUE(spooler.started());
  TempDir d;
  DeviceMap m = test_map(d);
  m.spooler = true;
  Devices dev(d.path.string(), m);
  ErrorState err;
  dev.open("+Q7X2ZZ_NOT_A_QUEUE.TXT", err).write("x");
  // The number is kept as a base instead of expecting exactly 1, because one question may take
  // more than one connection. What counts is that later opens, of this name or another, add none.
  const int asked = spooler.connections();
  EXPECT_GE(asked, 1) << "the spooler was not asked whether a queue has the name";
  for (int i = 0; i < 4; ++i)
    dev.open("+Q7X2ZZ_NOT_A_QUEUE.TXT", err).write("x");
  dev.open("+OTHER_NAME.TXT", err).write("y");
  EXPECT_EQ(spooler.connections(), asked) << "asked again for each name";
  EXPECT_FALSE(err.failed());
  // One write before the loop and four in it, each appended through "+", make five.
  EXPECT_EQ(read_file(d.file("Q7X2ZZ_NOT_A_QUEUE.TXT")), "xxxxx");
  EXPECT_EQ(read_file(d.file("OTHER_NAME.TXT")), "y");
}

TEST(DeviceText, AppendsLinesWithCrLf) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  write_file(d.file("LOG.TXT"), "report");
  {
    TextDevice t(dev, err, "LOG.TXT"); // appends even without "+"
    // Each call writes its text and then CR LF, so an empty line gives just CR LF and "\f" gives a
    // form feed followed by CR LF. The first, empty line ends the unfinished "report" line already
    // in the file.
    for (const char* line : {"", "< Report Cancelled >>", "", "\f"}) {
      t.write_line(line);
      EXPECT_FALSE(err.failed());
    }
    t.close();
  }
  EXPECT_EQ(read_file(d.file("LOG.TXT")), "report\r\n< Report Cancelled >>\r\n\r\n\f\r\n");
}

TEST(DeviceText, LostOutputSetsErrorOnEveryWrite) {
  TempDir d;
  Devices dev(d.path.string(), test_map(d));
  ErrorState err;
  TextDevice t(dev, err, "NODIR/LOG.TXT");
  EXPECT_EQ(err.code, err::PathNotFound);
  // Cleared so that the next check sees the error set by the write itself and not the one left by
  // the opening.
  err.clear();
  t.write_line("x");
  EXPECT_EQ(err.code, err::PathNotFound);

  // Opening NUL succeeds and so clears the error left by the lost device; the write after it must
  // not set one.
  TextDevice n(dev, err, "NUL");
  n.write_line("x");
  EXPECT_FALSE(err.failed());
}

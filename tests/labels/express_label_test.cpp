/*
 * Runs EXP_LABEL and compares its output either byte for byte with an expected stream or by
 * position, with Paper giving the text at a line, column and width. Each test builds its own
 * PrintDesk and sets up records or queued keys before the run, because the run works from them. A
 * label is 18 lines fed out to a 25-line page, and the line feed counts and page offsets rest on
 * that.
 */
#include "fixtures/print_fixture.h"
#include "labels/labels.h"
#include "platform/screen/keys.h"

#include <gtest/gtest.h>

namespace {

TEST(ExpressLabelStream, MatchesItsExpectedBytes) {
  PrintDesk d;
  ASSERT_TRUE(d.h.run(EXP_LABEL));
  const std::string out = d.out();
  EXPECT_EQ(out, expected_stream("express.bin"));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 25);
  EXPECT_EQ(Paper(out).text(17, 73, 10), "94105-2200") << "a ZIP+4 runs to column 83";
  EXPECT_EQ(d.app.PRINT_DEVICE, "OUT");
}

TEST(ExpressLabelStream, NoSenderStillFeedsOneLabelLength) {
  PrintDesk d(true, false);
  ASSERT_TRUE(d.h.run(EXP_LABEL));
  EXPECT_EQ(d.out(), expected_stream("express_no_sender.bin"));
  EXPECT_EQ(d.out(), "\r\r\r\r" + std::string(25, '\n') + "\r");
}

TEST(ExpressLabelStream, NeverLogsNorAdvancesTheNumber) {
  PrintDesk d;
  ASSERT_TRUE(d.h.run(EXP_LABEL));
  EXPECT_EQ(d.db.fed_log.records(), 0);
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041");
  EXPECT_EQ(pic::get(d.db.CTL.AIRBILL, 11), "00000000041");
}

TEST(ExpressLabelContent, SenderOptionAndEmptyPhone) {
  struct Case {
    const char* what;
    const char* show;
    const char* phone;
    std::vector<std::tuple<int, int, int, std::string>> shows;
  };
  const Case cases[] = {
      {"sender shown",
       "Yes",
       "555 987-6543",
       {{12, 16, 12, "X123-456-789"},
        {13, 15, 26, "Pat Mailer"},
        {14, 11, 30, "Sender Co"},
        {16, 31, 10, "62701-1234"},
        {14, 68, 12, "555 987-6543"}}},
      {"sender not shown: the name still prints",
       "No",
       "000 000-0000",
       {{12, 16, 12, ""},
        {13, 15, 26, "Pat Mailer"},
        {14, 11, 30, ""},
        {15, 11, 30, ""},
        {16, 11, 15, ""},
        {16, 28, 2, ""},
        {16, 31, 10, ""},
        {14, 68, 12, ""},
        {14, 49, 18, "Robin Recipient"}}},
  };
  for (const Case& c : cases) {
    PrintDesk d;
    set(d.db.CTL.SHOW_EXP_FROM, c.show);
    set(d.db.REC.R_PHONE, c.phone);
    ASSERT_TRUE(d.h.run(EXP_LABEL));
    Paper p(d.out());
    for (auto& [line, col, width, text] : c.shows)
      EXPECT_EQ(p.text(line, col, width), pic::fixed(text, width)) << c.what << " at " << line << "," << col;
  }
}

TEST(ExpressLabelSenders, EverySenderInNameOrderOnItsOwnPage) {
  PrintDesk d(true, false);
  for (const char* name : {"Zed Mailer", "amy Mailer", ""}) { // a blank name is not in name order
    ExpRecord e = stock_mailer(name);
    d.db.fed_mail.add(&e);
  }
  ASSERT_TRUE(d.h.run(EXP_LABEL));
  const std::string out = d.out();
  // Two labels: each 18 lines padded to its 25-line page.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 50);
  Paper p(out);
  // Name order ignores case: by byte value "Z" (90) would come before "a" (97).
  EXPECT_EQ(p.text(13, 15, 26), pic::fixed("amy Mailer", 26));
  EXPECT_EQ(p.text(25 + 13, 15, 26), pic::fixed("Zed Mailer", 26));
  const std::string page_end = "\r" + std::string(7, '\n') + "\r";
  // page_end is 9 bytes, so the sum is 2 + 433 + 9 + 1 + 433 + 1 + 9 = 888; a label for the blank
  // name would make it longer.
  EXPECT_EQ(out.size(), 2 + 433 + page_end.size() + 1 + 433 + 1 + page_end.size());
}

TEST(ExpressLabelSenders, CtrlEscStopsAfterTheLabelInHand) {
  PrintDesk d;
  ExpRecord e = stock_mailer("Zed Mailer");
  d.db.fed_mail.add(&e);
  // Queued before the run, so the key is already waiting when the first label prints, and Zed
  // Mailer's label is not reached.
  d.h.keys.key(key::CtrlEsc);
  ASSERT_TRUE(d.h.run(EXP_LABEL));
  const std::string out = d.out();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 25) << "one label, then the page end";
  const std::string whole = expected_stream("express.bin");
  EXPECT_EQ(out, whole.substr(0, 2 + 433) + "\r" + std::string(7, '\n') + "\r") << "no trailer";
  EXPECT_EQ(d.app.PRINT_DEVICE, "OUT");
}

} // namespace

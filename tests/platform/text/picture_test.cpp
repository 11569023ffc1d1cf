/*
 * Checks how dates, times, numbers and digit patterns turn into fixed-width text, and how dates
 * and numbers are read back. Day 0 stands for no date: it shows as blanks, and blanks parse to it.
 * The parsers return whether the text was accepted and write a result only then, which the tests
 * show by setting the variable to a marker value first. A value too wide for its number field or
 * pattern comes out as asterisks, not cut.
 */
#include "platform/text/picture.h"

#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <climits>

TEST(PictureDate, MonthDayYear) {
  struct Case {
    int y, m, d;
    const char* want;
  } cases[] = {
      {2026, 1, 5, " 1/05/26"},  {2026, 12, 20, "12/20/26"}, {2000, 2, 29, " 2/29/00"},
      {1999, 10, 1, "10/01/99"}, {2079, 9, 9, " 9/09/79"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pic::date_mdy(day_number(c.y, c.m, c.d)), c.want) << c.want;
  EXPECT_EQ(pic::date_mdy(0), "        ");
}

TEST(PictureDate, ParsesWhatItShowsAndLooserForms) {
  // The table puts the turn of the century between 79 and 80: 12/31/79 is in 2079, 1/01/80 in
  // 1980. A four-digit year is taken as written.
  struct Case {
    const char* text;
    int y, m, d;
  } cases[] = {
      {" 1/05/26", 2026, 1, 5},   {"1/5/26", 2026, 1, 5},     {"01/05/26", 2026, 1, 5},
      {"12/ 5/26", 2026, 12, 5},  {"12/31/79", 2079, 12, 31}, {" 1/01/80", 1980, 1, 1},
      {" 6/15/99", 1999, 6, 15},  {" 2/29/00", 2000, 2, 29},  {"3/4/2026", 2026, 3, 4},
      {" 1/05/26  ", 2026, 1, 5},
  };
  for (const auto& c : cases) {
    int32_t day = -1;
    EXPECT_TRUE(pic::parse_mdy(c.text, day)) << c.text;
    EXPECT_EQ(day, day_number(c.y, c.m, c.d)) << c.text;
  }
}

TEST(PictureDate, BlankIsNoDate) {
  for (const char* t : {"", "        ", "  /  /  "}) {
    int32_t day = 7;
    EXPECT_TRUE(pic::parse_mdy(t, day)) << '"' << t << '"';
    EXPECT_EQ(day, 0);
  }
}

TEST(PictureDate, RefusesDatesThatDoNotExist) {
  // 2/29/26 fails since 2026 is not a leap year. One-digit and three-digit years fail too, and a
  // blank may stand before a digit in the month or day, as in "12/ 5/26", but not in the year.
  for (const char* t :
       {"13/45/99", " 2/30/26", " 2/29/26", " 0/10/26", " 4/31/26", " 1/00/26", "1/5", "1/5/26/1", "a1/05/26",
        "1/05/2", "1/05/026", " 1/05/ 6", "123/1/26", "1//26", "/1/26"}) {
    int32_t day = 42;
    EXPECT_FALSE(pic::parse_mdy(t, day)) << t;
    EXPECT_EQ(day, 42) << t; // left as it was
  }
}

TEST(PictureDate, RoundTripsEveryDayOfAYear) {
  // 2024 is a leap year, so the loop covers 366 days, February 29 among them.
  for (int32_t d = day_number(2024, 1, 1); d < day_number(2025, 1, 1); ++d) {
    int32_t back = 0;
    ASSERT_TRUE(pic::parse_mdy(pic::date_mdy(d), back));
    EXPECT_EQ(back, d);
  }
}

TEST(PictureDate, MonthName) {
  EXPECT_EQ(pic::date_month_name(day_number(2026, 12, 20), false), "Dec 20,2026");
  EXPECT_EQ(pic::date_month_name(day_number(2026, 1, 5), true), "JAN  5,2026");
  EXPECT_EQ(pic::date_month_name(day_number(1999, 5, 31), false), "May 31,1999");
  EXPECT_EQ(pic::date_month_name(day_number(2026, 9, 1), true), "SEP  1,2026");
  EXPECT_EQ(pic::date_month_name(0, true), std::string(11, ' '));
  EXPECT_EQ(pic::date_month_name(day_number(2026, 2, 3), false).size(), 11u);
}

TEST(PictureTime, ClockAndHoursMinutes) {
  // Hours 0 and 12 both show as 12, told apart by AM and PM; later hours lose 12, so 13:01:02 is
  // 1:01:02PM.
  struct Case {
    int h, m, s;
    const char* clock;
    const char* hm;
  } cases[] = {
      {22, 45, 7, "10:45:07PM", "10:45PM"},  {0, 0, 0, "12:00:00AM", "12:00AM"},
      {12, 0, 0, "12:00:00PM", "12:00PM"},   {9, 5, 59, " 9:05:59AM", " 9:05AM"},
      {11, 59, 59, "11:59:59AM", "11:59AM"}, {13, 1, 2, " 1:01:02PM", " 1:01PM"},
      {23, 59, 59, "11:59:59PM", "11:59PM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pic::clock_text(c.h, c.m, c.s), c.clock);
    EXPECT_EQ(pic::time_hm(c.h, c.m), c.hm);
  }
}

TEST(PictureNumber, RightAlignedWithOptionalCommas) {
  // Commas and the minus sign count toward the width: 1,234,567 needs 9 places and fails at 7,
  // while its bare digits fit. LLONG_MIN has no positive counterpart in int64_t, which makes it
  // the edge case for the sign.
  struct Case {
    int64_t v;
    int width;
    bool commas;
    const char* want;
  } cases[] = {
      {0, 7, true, "      0"},           {1234, 7, true, "  1,234"},
      {1234, 7, false, "   1234"},       {999, 7, true, "    999"},
      {1000000, 10, true, " 1,000,000"}, {123456, 7, true, "123,456"},
      {1234567, 7, true, "*******"}, // 9 characters with commas
      {1234567, 7, false, "1234567"},    {255, 3, false, "255"},
      {1000, 3, false, "***"},           {5, 1, false, "5"},
      {-42, 5, false, "  -42"},          {-1234, 7, true, " -1,234"},
      {LLONG_MIN, 3, true, "***"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pic::number(c.v, c.width, c.commas), c.want) << c.v;
}

TEST(PictureNumber, Parses) {
  // Blanks are skipped even between digits, so "1 2" is 12, and a blank text gives 0. Signs and
  // commas are refused. 18 digits pass; the 19-digit case is refused although int64_t could hold
  // it.
  struct Case {
    const char* text;
    bool ok;
    int64_t v;
  } cases[] = {
      {"", true, 0},
      {"   ", true, 0},
      {"  12", true, 12},
      {"12  ", true, 12},
      {"1 2", true, 12},
      {"007", true, 7},
      {"12a", false, 0},
      {"-5", false, 0},
      {"1,234", false, 0},
      {"1234567890123456789", false, 0},
      {"123456789012345678", true, 123456789012345678},
  };
  for (const auto& c : cases) {
    int64_t v = -1;
    EXPECT_EQ(pic::parse_number(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.v : -1) << c.text;
  }
}

TEST(PicturePattern, Reformat) {
  // Digits are picked out of the text, leading zeros dropped, and the rest set into the # places
  // from the right with zeros in front; other pattern characters stand as they are. "X12-3" yields
  // 123 and so X000-000-123. Asterisks fill the whole pattern when too many digits remain.
  struct Case {
    const char* pattern;
    const char* text;
    const char* want;
  } cases[] = {
      {"### ###-####", "(212) 555-1234", "212 555-1234"},
      {"### ###-####", "212.555.1234", "212 555-1234"},
      {"### ###-####", "1234567", "000 123-4567"}, // seven digits
      {"### ###-####", "123-4567", "000 123-4567"},
      {"### ###-####", "0012345678", "001 234-5678"},     // leading zeros dropped, then filled again
      {"### ###-####", "12345678901", "************"},    // more than 10 digits
      {"### ###-####", "0 212 555 1234", "212 555-1234"}, // a leading zero does not count as a digit
      {"### ###-####", "", "000 000-0000"},
      {"### ###-####", "no digits", "000 000-0000"},
      {"#####-####", "1234567", "00123-4567"},
      {"#####-####", "123456789", "12345-6789"},
      {"#####-####", "12345 6789", "12345-6789"},
      {"#####-####", "1234567890", "**********"},
      {"X###-###-###", "123456789", "X123-456-789"},
      {"X###-###-###", "X12-3", "X000-000-123"},
      {"###########", "42", "00000000042"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pic::pattern_reformat(c.pattern, c.text), c.want) << c.text;
}

TEST(PicturePattern, FormatAndNumber) {
  EXPECT_EQ(pic::pattern_format("###########", "12345"), "00000012345");
  EXPECT_EQ(pic::pattern_format("###########", "00000012345"), "00000012345");
  // Unlike pattern_reformat, pattern_format counts leading zeros, so twelve digits overflow eleven
  // places even though the value is 12345.
  EXPECT_EQ(pic::pattern_format("###########", "000000012345"), "***********"); // twelve digits
  EXPECT_EQ(pic::pattern_format("X###-###-###", "987654321"), "X987-654-321");
  EXPECT_EQ(pic::pattern_number("###########", 0), "00000000000");
  EXPECT_EQ(pic::pattern_number("###########", 99999999999), "99999999999");
  EXPECT_EQ(pic::pattern_number("###########", 99999999999 + 1), "***********");
  EXPECT_EQ(pic::pattern_number("###########", 12345678901 + 255), "12345679156");
  EXPECT_EQ(pic::pattern_number("###########", -1), "***********");
}

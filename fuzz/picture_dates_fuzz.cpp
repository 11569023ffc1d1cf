// libFuzzer target for the date pictures: any text typed into a date field.
// A text that reads as a date must read as the day its digits say, and that
// day must show and read back as itself; a text that does not read leaves
// the day alone.
//
// Input: the text as typed. Its first bytes also pick a day that is shown
// and read back in both year forms.
#include "fuzz/check.h"
#include "platform/base/clock.h"
#include "platform/text/picture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using fuzz::check;

namespace {
constexpr int32_t kUntouched = -12345;

// The runs of digits of `text`, as numbers (each at most 9 digits long here).
std::vector<int> digit_runs(std::string_view text) {
  std::vector<int> runs;
  bool in = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!in) runs.push_back(0);
      in = true;
      runs.back() = runs.back() * 10 + (c - '0');
    } else {
      in = false;
    }
  }
  return runs;
}

size_t digits_in_last_run(std::string_view text) {
  size_t e = text.find_last_of("0123456789");
  size_t b = text.find_last_not_of("0123456789", e);
  return e - (b == std::string_view::npos ? size_t(-1) : b);
}

void round_trip(int32_t day) {
  int y, m, d;
  civil_from_day(day, y, m, d);
  check(valid_date(y, m, d) && day_number(y, m, d) == day, "day numbers convert both ways");
  const std::string shown = pic::date_mdy(day);
  check(shown.size() == 8, "a date shows in 8 characters");
  int32_t back = kUntouched;
  const bool ok = pic::parse_mdy(shown, back);
  if (y >= 1980 && y <= 2079) check(ok && back == day, "a shown date reads back as the same day");
  const std::string four = std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
  back = kUntouched;
  check(pic::parse_mdy(four, back) && back == day, "a date with a four-digit year reads back");
  const std::string named = pic::date_month_name(day, (day & 1) != 0);
  check(named.size() == 11 && named.find(std::to_string(y)) == 7, "the month-name form is 11 characters");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int32_t day = kUntouched;
  const bool ok = pic::parse_mdy(text, day);
  if (!ok) {
    check(day == kUntouched, "a text that is no date leaves the day alone");
  } else if (text.find_first_not_of(" /") == std::string_view::npos) {
    check(day == 0, "a blank date is day 0");
  } else {
    check(day > 0, "a date is a day after day 0");
    check(text.find_first_not_of(" /0123456789") == std::string_view::npos,
          "a date holds only digits, blanks and slashes");
    const std::vector<int> runs = digit_runs(text);
    check(runs.size() == 3, "a date has three numbers");
    int y, m, d;
    civil_from_day(day, y, m, d);
    check(runs[0] == m && runs[1] == d, "the day is the month and day typed");
    check(digits_in_last_run(text) == 4 ? runs[2] == y : runs[2] == y % 100, "the day is the year typed");
    round_trip(day);
  }

  // A day picked by the input, from 1 Jan 1801 to about 2080.
  uint32_t pick = 0;
  for (size_t i = 0; i < size && i < 4; ++i)
    pick = pick << 8 | data[i];
  round_trip(int32_t(1 + pick % 102000));
  return 0;
}

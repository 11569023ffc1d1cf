/*
 * Converts dates, times, numbers and digit patterns to fixed-width text and, for some of them,
 * back again. The field helpers at the top treat only the space character as blank. Day 0 means no
 * date in both directions: it prints as blanks, and a blank field parses to 0. Numbers and
 * patterns that do not fit become asterisks instead of being cut, and the public parsers write
 * their result only when they return true.
 */
#include "platform/picture.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace pic {

std::string ltrim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string rtrim(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string trim(std::string_view s) { return ltrim(rtrim(s)); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string fixed(std::string_view s, int width) {
  if (width <= 0) return {};
  std::string out(s.substr(0, std::min(s.size(), size_t(width))));
  out.resize(size_t(width), ' ');
  return out;
}

// Blanks around the text are dropped before it is centred, and an odd blank goes in front: "abc"
// in width 6 gets (6 - 3 + 1) / 2 = 2 before it and 1 after.
std::string centre(std::string_view s, int width) {
  if (width <= 0) return {};
  std::string t = trim(s);
  int len = int(t.size());
  if (len >= width) return t.substr(0, size_t(width));
  return fixed(std::string(size_t((width - len + 1) / 2), ' ') + t, width);
}

// Writes exactly width characters and no terminating zero, so dst needs room for width and
// neighbouring fields stay untouched.
void put(char* dst, int width, std::string_view s) {
  std::string f = fixed(s, width);
  std::copy(f.begin(), f.end(), dst);
}

// Takes width characters as they are, zero bytes included; src must have that many.
std::string get(const char* src, int width) {
  return width <= 0 ? std::string() : std::string(src, size_t(width));
}

// ---------------------------------------------------------------------------

namespace {
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One part of a date, blanks around: one or two digits for the month and
// day, two or four for the year (a lone year digit is a year half typed).
bool date_part(std::string_view raw, bool year, int& value, int& digits) {
  std::string p = trim(raw);
  bool ok = year ? (p.size() == 2 || p.size() == 4) : (p.size() == 1 || p.size() == 2);
  if (!ok) return false;
  value = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  digits = int(p.size());
  return true;
}
} // namespace

std::string date_mdy(int32_t day) {
  if (day == 0) return std::string(8, ' ');
  int y, m, d;
  civil_from_day(day, y, m, d);
  char buf[16];
  // The remainder keeps the sign of the year, so 100 is added and reduced again: -1 gives 99, and
  // 2024 gives 24.
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d", m, d, ((y % 100) + 100) % 100);
  return buf;
}

bool parse_mdy(std::string_view text, int32_t& day) {
  if (text.find_first_not_of(" /") == std::string_view::npos) {
    day = 0;
    return true;
  }
  size_t s1 = text.find('/');
  if (s1 == std::string_view::npos) return false;
  size_t s2 = text.find('/', s1 + 1);
  // Exactly two slashes are accepted.
  if (s2 == std::string_view::npos || text.find('/', s2 + 1) != std::string_view::npos) return false;
  int m, d, y, n;
  if (!date_part(text.substr(0, s1), false, m, n) ||
      !date_part(text.substr(s1 + 1, s2 - s1 - 1), false, d, n) ||
      !date_part(text.substr(s2 + 1), true, y, n))
    return false;
  // The year is parsed last, so n holds its digit count. Two digits below 80 fall in the 2000s: 79
  // becomes 2079 and 80 becomes 1980, while four digits are taken as typed.
  if (n <= 2) y += y < 80 ? 2000 : 1900;
  if (!valid_date(y, m, d)) return false;
  day = day_number(y, m, d);
  return true;
}

std::string date_month_name(int32_t day, bool capitals) {
  if (day == 0) return std::string(11, ' ');
  int y, m, d;
  civil_from_day(day, y, m, d);
  char buf[32];
  // A four-digit year fills the 11 characters exactly, as in "Jan  5,2024".
  std::snprintf(buf, sizeof buf, "%s %2d,%04d", kMonths[m - 1], d, y);
  std::string out = fixed(buf, 11);
  return capitals ? upper(out) : out;
}

// ---------------------------------------------------------------------------

namespace {
int hour12(int h) {
  // Hours outside 0..23 wrap around, negative ones too: 0 gives 12, 13 gives 1 and -1 gives 11.
  int x = ((h % 12) + 12) % 12;
  return x == 0 ? 12 : x;
}
const char* ampm(int h) { return ((h % 24) + 24) % 24 < 12 ? "AM" : "PM"; }
} // namespace

std::string clock_text(int h, int m, int s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d:%02d:%02d%s", hour12(h), m, s, ampm(h));
  return buf;
}

std::string time_hm(int h, int m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d:%02d%s", hour12(h), m, ampm(h));
  return buf;
}

// ---------------------------------------------------------------------------

std::string number(int64_t value, int width, bool commas) {
  if (width <= 0) return {};
  bool neg = value < 0;
  // Work on the magnitude as unsigned so INT64_MIN does not overflow.
  uint64_t mag = neg ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  std::string digits = std::to_string(mag);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one at
    // i = 1 (6 left) and at i = 4 (3 left). The test on i keeps 123 from starting with one.
    if (commas && i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  if (neg) out.insert(out.begin(), '-');
  // Sign and commas count towards the width: "-1,234" needs 6, so width 5 gives five asterisks.
  if (int(out.size()) > width) return std::string(size_t(width), '*');
  return std::string(size_t(width) - out.size(), ' ') + out;
}

// Blanks are skipped even between digits, so "1 2" reads as 12 and a blank text as 0. A sign or
// comma is refused.
bool parse_number(std::string_view text, int64_t& v) {
  int64_t x = 0;
  int n = 0;
  for (char c : text) {
    if (c == ' ') continue;
    // Eighteen digits, leading zeros included, always fit in int64_t, so the sum below cannot
    // overflow.
    if (c < '0' || c > '9' || ++n > 18) return false;
    x = x * 10 + (c - '0');
  }
  v = x;
  return true;
}

// ---------------------------------------------------------------------------

std::string pattern_format(std::string_view pattern, std::string_view digits) {
  std::string ds;
  for (char c : digits)
    if (c >= '0' && c <= '9') ds += c;
  size_t slots = size_t(std::count(pattern.begin(), pattern.end(), '#'));
  if (ds.size() > slots) return std::string(pattern.size(), '*');
  std::string out(pattern);
  // Fill from the right; the positions left over at the front become 0.
  size_t next = ds.size();
  for (size_t i = out.size(); i-- > 0;) {
    if (out[i] != '#') continue;
    // With "##-##" the digits "123" give "01-23".
    out[i] = next > 0 ? ds[--next] : '0';
  }
  return out;
}

std::string pattern_number(std::string_view pattern, int64_t value) {
  // pattern_format keeps digits only and would silently lose the minus sign.
  if (value < 0) return std::string(pattern.size(), '*');
  return pattern_format(pattern, std::to_string(value));
}

std::string pattern_digits(std::string_view text) {
  std::string ds;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    if (ds.empty() && c == '0') continue; // zeros before the first other digit
    ds += c;
  }
  return ds;
}

// Dropping the leading zeros first lets a text move to a shorter pattern: "001-23" becomes 123 and
// fits "##-##" as "01-23".
std::string pattern_reformat(std::string_view pattern, std::string_view text) {
  return pattern_format(pattern, pattern_digits(text));
}

// ---------------------------------------------------------------------------

namespace {
void drop_trailing_blanks(std::string& s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
}
} // namespace

// Turns decimal codes into bytes and copies other characters: "<27,69>X" gives bytes 27 and 69,
// then X. A comma or closing mark ends a number, so digits without one after them are lost, and
// "<>" gives a zero byte; callers must go by the string's length.
std::string decode_code_text(std::string_view text) {
  std::string in(text);
  // At least one blank is added at the end, so that the loop also drops a blank decoded last:
  // "<32>" comes out empty.
  in.resize(std::max(in.size() + 1, size_t(32)), ' ');
  std::string out;
  unsigned n = 0; // kept modulo 256 as it is read: no overflow on long runs of digits
  for (char c : in) {
    if (c >= '0' && c <= '9') {
      // Larger codes wrap: 300 ends as 44.
      n = (n * 10 + unsigned(c - '0')) % 256;
    } else if (c == ',' || c == '>') {
      drop_trailing_blanks(out);
      out += char(uint8_t(n));
      n = 0;
    } else if (c == '<') {
      // an opening mark only
    } else {
      // Blanks at the end of the result go before anything is added, so none survives, typed or
      // decoded.
      drop_trailing_blanks(out);
      if (c != ' ') out += c;
    }
  }
  return out;
}

} // namespace pic

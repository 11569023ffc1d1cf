/*
 * Turns day numbers, clock times, integers and digit strings into fixed-width screen text, and
 * reads typed dates and numbers back. Both parsers collect their result in locals and assign it to
 * the caller's variable only once the whole text is accepted. The pattern functions all end in
 * pattern_format; the others only prepare its digits. Nothing is kept between calls.
 */
#include "platform/text/picture.h"

#include "platform/base/clock.h"
#include "platform/text/field.h"

#include <algorithm>
#include <cstdio>

namespace pic {

namespace {
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One part of a date, blanks around: one or two digits for the month and
// day, two or four for the year (a lone year digit is a year half typed).
bool date_part(std::string_view raw, bool year, int& value, int& digits) {
  std::string p = trim(raw);
  // A part that is empty after trimming has size 0 and fails here, so "1//26" is refused.
  bool ok = year ? (p.size() == 2 || p.size() == 4) : (p.size() == 1 || p.size() == 2);
  if (!ok) return false;
  // The output is written before every character is checked: "1x" leaves 1 in value and returns
  // false. Callers therefore pass locals.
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
  // The second remainder keeps the year in 0 to 99 even when y is negative: -1 gives 99.
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d", m, d, ((y % 100) + 100) % 100);
  return buf;
}

bool parse_mdy(std::string_view text, int32_t& day) {
  // Empty text takes this path too.
  if (text.find_first_not_of(" /") == std::string_view::npos) {
    day = 0;
    return true;
  }
  size_t s1 = text.find('/');
  if (s1 == std::string_view::npos) return false;
  size_t s2 = text.find('/', s1 + 1);
  if (s2 == std::string_view::npos || text.find('/', s2 + 1) != std::string_view::npos) return false;
  int m, d, y, n;
  if (!date_part(text.substr(0, s1), false, m, n) ||
      !date_part(text.substr(s1 + 1, s2 - s1 - 1), false, d, n) ||
      !date_part(text.substr(s2 + 1), true, y, n))
    return false;
  // The three date_part calls share n and the year is read last, so n is the year's digit count.
  // "26" becomes 2026 and "80" becomes 1980, while "0026" stays the year 26.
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
  std::snprintf(buf, sizeof buf, "%s %2d,%04d", kMonths[m - 1], d, y);
  std::string out = fixed(buf, 11);
  return capitals ? upper(out) : out;
}

// ---------------------------------------------------------------------------

namespace {
int hour12(int h) {
  // Adding 12 brings a negative remainder back into range: -1 gives 11, and 0, 12 and 24 all show
  // as 12.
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
  // This must come before the casts below, where a negative width would become a huge size.
  if (width <= 0) return {};
  bool neg = value < 0;
  // Work on the magnitude as unsigned so INT64_MIN does not overflow.
  uint64_t mag = neg ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  std::string digits = std::to_string(mag);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in when the digits still to come are a multiple of three: 1234567 gets them at
    // i = 1 and i = 4.
    if (commas && i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  if (neg) out.insert(out.begin(), '-');
  // Sign and commas take room too: -1234 with commas needs a width of 6.
  if (int(out.size()) > width) return std::string(size_t(width), '*');
  return std::string(size_t(width) - out.size(), ' ') + out;
}

bool parse_number(std::string_view text, int64_t& v) {
  int64_t x = 0;
  int n = 0;
  for (char c : text) {
    if (c == ' ') continue;
    // Eighteen digits stay below the int64_t limit, so x cannot overflow. Leading zeros count
    // towards the 18.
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
  // Leading zeros count as digits here: "0001" in "###" gives "***".
  if (ds.size() > slots) return std::string(pattern.size(), '*');
  std::string out(pattern);
  // Fill from the right; the positions left over at the front become 0.
  size_t next = ds.size();
  for (size_t i = out.size(); i-- > 0;) {
    if (out[i] != '#') continue;
    out[i] = next > 0 ? ds[--next] : '0';
  }
  return out;
}

std::string pattern_number(std::string_view pattern, int64_t value) {
  // pattern_format would skip the minus sign and show -5 as 5.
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

std::string pattern_reformat(std::string_view pattern, std::string_view text) {
  return pattern_format(pattern, pattern_digits(text));
}

} // namespace pic

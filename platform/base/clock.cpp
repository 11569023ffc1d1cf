/*
 * Turns calendar dates into consecutive day numbers and back, with the clocks, the date check and
 * the count of seconds built around them. Both conversions pass through days from 1970-01-01 and
 * shift by kBase, so 1 January 1801 comes out as 1.
 */
#include "platform/base/clock.h"

#include <ctime>

DateTime SystemClock::now() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {
// Days from 1970-01-01 (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Day within the March-based year: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}
const int64_t kBase = days_from_civil(1801, 1, 1) - 1;
} // namespace

int32_t day_number(int year, int month, int day) {
  return int32_t(days_from_civil(year, unsigned(month), unsigned(day)) - kBase);
}

void civil_from_day(int32_t dn, int& year, int& month, int& day) {
  int64_t z = int64_t(dn) + kBase + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Leap days come out before the division: the last day of an era, 146096, gives 145999 / 365 =
  // 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(y + (month <= 2));
}

bool valid_date(int year, int month, int day) {
  // Starting at 1801 keeps the day number of a valid date at 1 or more, apart from 0 for no date.
  if (month < 1 || month > 12 || day < 1 || year < 1801 || year > 9999) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int last = kDays[month - 1];
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && leap) last = 29;
  return day <= last;
}

int32_t today(const Clock& c) {
  DateTime t = c.now();
  return day_number(t.year, t.month, t.day);
}

void FixedClock::advance_seconds(int s) {
  // 23:59:50 plus 20 makes 86410, which carries into the next day as 00:00:10; a negative s
  // borrows days the same way.
  int64_t secs = int64_t(t_.hour) * 3600 + t_.minute * 60 + t_.second + s;
  int32_t dn = day_number(t_.year, t_.month, t_.day);
  while (secs >= 86400) {
    secs -= 86400;
    ++dn;
  }
  while (secs < 0) {
    secs += 86400;
    --dn;
  }
  civil_from_day(dn, t_.year, t_.month, t_.day);
  t_.hour = int(secs / 3600);
  t_.minute = int(secs / 60 % 60);
  t_.second = int(secs % 60);
}

int64_t seconds_of(const DateTime& t) {
  return int64_t(day_number(t.year, t.month, t.day)) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

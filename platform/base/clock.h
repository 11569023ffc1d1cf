// Today's date and the time of day, behind one interface that tests can fix.
#pragma once
#include <cstdint>

struct DateTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

class Clock {
public:
  virtual ~Clock() = default;
  virtual DateTime now() const = 0;
};

class SystemClock : public Clock {
public:
  DateTime now() const override;
};

class FixedClock : public Clock {
public:
  explicit FixedClock(DateTime t) : t_(t) {}
  DateTime now() const override { return t_; }
  void set(DateTime t) { t_ = t; }
  void advance_seconds(int s);

private:
  DateTime t_;
};

// Day numbers: consecutive integers for calendar days (day 1 = 1 Jan 1801 in
// this program's own count); 0 means no date.
int32_t day_number(int year, int month, int day);
void civil_from_day(int32_t day, int& year, int& month, int& d);
bool valid_date(int year, int month, int day);
int32_t today(const Clock& c);
// A time as seconds on one scale (days by day_number), for timing waits and holds.
int64_t seconds_of(const DateTime& t);

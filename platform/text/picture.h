// Pictures: how dates, times, numbers and digit patterns are shown and read
// back. All functions are pure; texts are CP437/ASCII bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pic {

// --- Dates (day numbers of platform/base/clock.h; 0 = no date) ---

// "mm/dd/yy" with a blank for the month's leading zero: " 1/05/26".
// Day 0 gives 8 blanks.
std::string date_mdy(int32_t day);
// Read a month/day/year text. Month and day have one or two digits, the
// year two or four; each part may be surrounded by blanks (" 1/05/26",
// "1/5/26", "12/ 5/26", "1/5/2026"). A two-digit year yy is 20yy for 00-79 and 19yy for
// 80-99. A text of blanks (and slashes only) is no date: day 0, true. A date
// that does not exist or any other text: false, `day` unchanged.
bool parse_mdy(std::string_view text, int32_t& day);
// "Dec 20,2026" / "JAN  5,2026": month, blank, day in two positions, comma,
// four-digit year; 11 characters. Day 0 gives 11 blanks.
std::string date_month_name(int32_t day, bool capitals);

// --- Times ---

// The main-screen clock, 10 characters: "10:45:07PM", "12:00:00AM".
std::string clock_text(int h, int m, int s);
// Hours and minutes, 7 characters: "10:45PM", " 9:05AM".
std::string time_hm(int h, int m);

// --- Numbers ---

// `value` right-aligned in `width`, blanks for leading zeros, thousands
// commas when asked; a value that does not fit gives `width` asterisks.
std::string number(int64_t value, int width, bool commas);
// Read a number typed in a number field: digits and blanks only (blanks
// anywhere are ignored); blank text is 0. Anything else, or more than 18
// digits: false, `v` unchanged.
bool parse_number(std::string_view text, int64_t& v);

// --- Digit patterns ("###########", "X###-###-###", "### ###-####", "#####-####") ---

// Place the digits of `digits` (other characters ignored) into the '#'
// positions of `pattern` from the right; positions left over at the front
// are 0; literals stay. More digits than positions: the whole field '*'.
std::string pattern_format(std::string_view pattern, std::string_view digits);
// A number through a pattern (the airbill number); negative: all '*'.
std::string pattern_number(std::string_view pattern, int64_t value);
// The digits of a typed text that a reformatting places: in order, zeros
// before the first other digit dropped. "(0212) 555-1234" gives "2125551234".
std::string pattern_digits(std::string_view text);
// Reformat a typed text to a pattern (telephone and ZIP codes): its
// pattern_digits placed as by pattern_format. "1234567" in "### ###-####"
// gives "000 123-4567".
std::string pattern_reformat(std::string_view pattern, std::string_view text);

} // namespace pic

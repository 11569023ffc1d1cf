// What the address forms share: the US telephone and ZIP reformatting, the
// refusal of a US telephone number that cannot be right and the refusal of
// a sender name that another record carries.
#pragma once
#include <string_view>

constexpr const char* kPhonePattern = "### ###-####";
constexpr const char* kZipPattern = "#####-####";
constexpr const char* kDuplicateEntry = "CREATES DUPLICATE ENTRY";

// The country "USA" (exact capitals, trailing blanks ignored) switches the
// US formats on.
bool is_usa(const char* country, int width);
// A USA phone has 7 digits (a local number) or 10 (with its area code),
// counted as the reformatting places them (zeros before the first other
// digit are not); one without such digits is blank and prints blank.
bool usa_phone_digits_ok(std::string_view phone);

enum class Reformat {
  Kept,      // not a USA address: left as typed
  Rewritten, // put into its pattern
  Refused,   // a USA phone whose digits cannot be right: left as typed
};
// With the country "USA": the phone put into its pattern, or refused when its digits are neither 7 nor 10.
Reformat reformat_phone(char* phone, int width, const char* country, int country_width);
// With the country "USA": a ZIP longer than 5 characters put into its
// pattern. True when the field was rewritten.
bool reformat_zip(char* zip, int width, const char* country, int country_width);

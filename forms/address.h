// What the address forms share: the US telephone and ZIP reformatting and
// the refusal of a sender name that another record carries.
#pragma once

constexpr const char* kPhonePattern = "### ###-####";
constexpr const char* kZipPattern = "#####-####";
constexpr const char* kDuplicateEntry = "CREATES DUPLICATE ENTRY";

// With the country "USA" (exact capitals, trailing blanks ignored): the phone
// put into its pattern; a ZIP longer than 5 characters put into its pattern.
// True when the field was rewritten.
bool reformat_phone(char* phone, int width, const char* country, int country_width);
bool reformat_zip(char* zip, int width, const char* country, int country_width);

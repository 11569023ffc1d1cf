// libFuzzer target for the number pictures: any text typed into a number
// field, and any value shown in a number field of any width. A text reads
// when it holds only digits and blanks (at most 18 digits), as the number
// those digits say; a value shows in exactly its width, as its own digits or
// as asterisks when it does not fit.
//
// Input: the text as typed; its first 8 bytes are also a value and the
// ninth a width, shown with and without commas.
#include "fuzz/check.h"
#include "platform/text/picture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using fuzz::check;

namespace {
constexpr int64_t kUntouched = -777;

// `digits` without its leading zeros ("0" for none).
std::string plain_digits(std::string_view digits) {
  size_t b = digits.find_first_not_of('0');
  return b == std::string_view::npos ? "0" : std::string(digits.substr(b));
}

void shown(int64_t v, int width, bool commas) {
  const std::string s = pic::number(v, width, commas);
  check(s.size() == size_t(width > 0 ? width : 0), "a number shows in its width");
  if (s.empty() || s.find_first_not_of('*') == std::string::npos) return; // did not fit
  const size_t b = s.find_first_not_of(' ');
  check(b != std::string::npos, "a number shows at least one digit");
  std::string digits;
  bool minus = false;
  for (size_t i = b; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '-' && i == b) {
      minus = true;
    } else if (c >= '0' && c <= '9') {
      digits += c;
    } else {
      check(c == ',' && commas && (s.size() - i) % 4 == 0, "commas only where asked, every third digit");
    }
  }
  check(minus == (v < 0), "a minus sign for a negative value only");
  const uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  check(digits == std::to_string(mag), "a number shows its own digits");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int64_t v = kUntouched;
  const bool ok = pic::parse_number(text, v);
  std::string digits;
  bool only_digits_and_blanks = true;
  for (char c : text) {
    if (c >= '0' && c <= '9')
      digits += c;
    else if (c != ' ')
      only_digits_and_blanks = false;
  }
  check(ok == (only_digits_and_blanks && digits.size() <= 18), "a number is up to 18 digits and blanks");
  if (ok) {
    check(v >= 0 && std::to_string(v) == plain_digits(digits), "a number reads as its digits");
    shown(v, 18, false);
  } else {
    check(v == kUntouched, "a text that is no number leaves the value alone");
  }

  if (size >= 9) {
    int64_t value;
    std::memcpy(&value, data, sizeof value);
    const int width = int(int8_t(data[8])) % 40;
    shown(value, width, false);
    shown(value, width, true);
  }
  return 0;
}

// libFuzzer target for the digit patterns (airbill number, account,
// telephone, ZIP): any pattern and any text typed. The result always has the
// pattern's width; either every position is '*' (more digits than the
// pattern holds) or the literals stand where they stood and the '#'
// positions, read left to right, are the digits, zeros first.
//
// Input: the first byte is the pattern's length n, the next n bytes the
// pattern, the rest the text; the text's first 8 bytes are also a number.
#include "fuzz/check.h"
#include "platform/text/picture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using fuzz::check;

namespace {
std::string digits_of(std::string_view s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

// `out` is `pattern` holding `digits` (already without other characters).
void holds(std::string_view pattern, std::string_view digits, const std::string& out) {
  check(out.size() == pattern.size(), "a pattern keeps its width");
  const size_t slots = size_t(std::count(pattern.begin(), pattern.end(), '#'));
  if (digits.size() > slots) {
    check(out == std::string(pattern.size(), '*'), "too many digits fill the field with '*'");
    return;
  }
  std::string placed;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '#') {
      check(out[i] >= '0' && out[i] <= '9', "a '#' position holds a digit");
      placed += out[i];
    } else {
      check(out[i] == pattern[i], "a literal stays");
    }
  }
  check(placed == std::string(slots - digits.size(), '0') + std::string(digits),
        "digits placed from the right");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t n = std::min(size_t(data[0]), size - 1);
  const std::string_view pattern(reinterpret_cast<const char*>(data + 1), n);
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);
  const std::string digits = digits_of(text);

  holds(pattern, digits, pic::pattern_format(pattern, text));

  // Reformatting drops the zeros before the first other digit.
  const size_t first = digits.find_first_not_of('0');
  holds(pattern, first == std::string::npos ? std::string() : digits.substr(first),
        pic::pattern_reformat(pattern, text));

  if (text.size() >= 8) {
    int64_t v;
    std::memcpy(&v, text.data(), sizeof v);
    const std::string out = pic::pattern_number(pattern, v);
    if (v < 0)
      check(out == std::string(pattern.size(), '*'), "a negative number fills the field with '*'");
    else
      holds(pattern, std::to_string(v), out);
  }
  return 0;
}

#include "platform/print/code_text.h"

#include <algorithm>
#include <cstdint>

namespace {
void drop_trailing_blanks(std::string& s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
}
} // namespace

std::string decode_code_text(std::string_view text) {
  std::string in(text);
  in.resize(std::max(in.size() + 1, size_t(32)), ' ');
  std::string out;
  unsigned n = 0; // kept modulo 256 as it is read: no overflow on long runs of digits
  for (char c : in) {
    if (c >= '0' && c <= '9') {
      n = (n * 10 + unsigned(c - '0')) % 256;
    } else if (c == ',' || c == '>') {
      drop_trailing_blanks(out);
      out += char(uint8_t(n));
      n = 0;
    } else if (c == '<') {
      // an opening mark only
    } else {
      drop_trailing_blanks(out);
      if (c != ' ') out += c;
    }
  }
  return out;
}

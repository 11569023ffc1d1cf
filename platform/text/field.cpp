/*
 * Converts between strings and fixed-width, blank-padded fields. fixed does the cutting and
 * padding that centre and put rely on, and says compares through get and rtrim.
 */
#include "platform/text/field.h"

#include <algorithm>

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

std::string centre(std::string_view s, int width) {
  if (width <= 0) return {};
  std::string t = trim(s);
  int len = int(t.size());
  if (len >= width) return t.substr(0, size_t(width));
  // For abc in width 6, (6 - 3 + 1) / 2 puts 2 blanks in front and fixed adds the last one behind.
  return fixed(std::string(size_t((width - len + 1) / 2), ' ') + t, width);
}

// Writes exactly width bytes with no terminating NUL, and nothing when width is zero or less.
void put(char* dst, int width, std::string_view s) {
  std::string f = fixed(s, width);
  std::copy(f.begin(), f.end(), dst);
}

std::string get(const char* src, int width) {
  return width <= 0 ? std::string() : std::string(src, size_t(width));
}

bool says(const char* field, int width, std::string_view text, Case c) {
  // Only the field loses its trailing blanks, so a text that ends in a blank never matches.
  const std::string value = rtrim(get(field, width));
  return c == Case::Exact ? value == text : upper(value) == upper(text);
}

} // namespace pic

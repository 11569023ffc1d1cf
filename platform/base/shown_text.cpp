/*
 * Decodes UTF-8 one character at a time and replaces what a terminal should not get. shown_text
 * advances by the length printable_char_at returns, or by one byte where that is 0, so a broken
 * sequence becomes one "?" per rejected byte.
 */
#include "platform/base/shown_text.h"

#include <cstdint>

size_t printable_char_at(std::string_view s, size_t i) {
  const auto b = uint8_t(s[i]);
  if (b >= 32 && b < 127) return 1;
  int len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (!len || s.size() - i < size_t(len)) return 0;
  // Keeps the payload bits of the lead byte: E2 82 AC starts with 2 and ends as 20AC.
  char32_t c = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto cb = uint8_t(s[i + size_t(k)]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  // A longer form than the value needs is refused, such as E0 80 80 for zero.
  const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  // C1 controls, and the invisible characters that reorder or hide text.
  if (c < 0xA0 || (c >= 0x2000 && c <= 0x206F && c != 0x2013 && c != 0x2014 && c != 0x2018 && c != 0x2019 &&
                   c != 0x201C && c != 0x201D && c != 0x2026))
    return 0;
  if ((c >= 0xFE00 && c <= 0xFE0F) || c >= 0xFFF0) return 0;
  return size_t(len);
}

std::string shown_text(std::string_view text, size_t max) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = printable_char_at(text, i);
    if (out.size() + (n ? n : 1) > max) return out + "...";
    if (n)
      out.append(text.substr(i, n));
    else
      out += '?';
    i += n ? n : 1;
  }
  return out;
}

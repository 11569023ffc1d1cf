/*
 * Turns a character into words for a message: line breaks and tabs by name, other controls by
 * number, the rest encoded as UTF-8 and quoted only when printable.
 */
#include "transfer/messages.h"

#include "platform/base/shown_text.h"

#include <cstdio>

namespace transfer_text {
namespace {
std::string code_point(char32_t c) {
  // Room for "U+", at most eight hex digits and the terminator, 11 bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
  return buf;
}
} // namespace

std::string shown(std::string_view text, size_t max) { return shown_text(text, max); }

std::string character(char32_t c) {
  if (c == '\n' || c == '\r') return "a line break";
  if (c == '\t') return "a tab";
  if (c < 32 || (c >= 0x7F && c < 0xA0)) return "the control character " + code_point(c);
  std::string utf8;
  if (c < 0x800) {
    utf8 += char(0xC0 | (c >> 6));
    utf8 += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For example 0x20AC gives E2 82 AC.
    utf8 += char(0xE0 | (c >> 12));
    utf8 += char(0x80 | ((c >> 6) & 0x3F));
    utf8 += char(0x80 | (c & 0x3F));
  } else {
    utf8 += char(0xF0 | (c >> 18));
    utf8 += char(0x80 | ((c >> 12) & 0x3F));
    utf8 += char(0x80 | ((c >> 6) & 0x3F));
    utf8 += char(0x80 | (c & 0x3F));
  }
  // Unless the whole sequence counts as one printable character, only its number is shown.
  if (printable_char_at(utf8, 0) != utf8.size()) return "the character " + code_point(c);
  return "the character \"" + utf8 + "\" (" + code_point(c) + ")";
}
} // namespace transfer_text

// What the two line-reader targets share: how a line of the text should come
// out, worked out the slow way from the file's bytes, and what every laid-out
// line must look like.
#pragma once
#include "fuzz/check.h"
#include "platform/text/cp437.h"
#include "platform/text/text_lines.h"

#include <cstring>
#include <string>
#include <string_view>

namespace fuzz {

constexpr char kCtrlZ = 26;

// Where the line that starts at `pos` ends in `text`: its line feed, the
// Ctrl-Z that ends the text, or the end.
inline size_t line_end(std::string_view text, size_t pos) {
  const size_t e = text.find_first_of(std::string_view("\n\x1A", 2), pos);
  return e == std::string_view::npos ? text.size() : e;
}

// The line at `pos` laid out: a carriage return goes back to column 1, a tab
// writes blanks to the next multiple of 8, columns past 255 are dropped.
// Past the end: an empty line.
inline Line expected_line(std::string_view text, size_t pos) {
  Line l;
  size_t col = 0;
  for (size_t i = pos, e = pos < text.size() ? line_end(text, pos) : pos; i < e; ++i) {
    const char c = text[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\t') {
      do {
        if (col < size_t(kLineWidth)) l.text[col] = ' ';
      } while (++col % 8 != 0);
    } else {
      if (col < size_t(kLineWidth)) l.text[col] = c;
      ++col;
    }
  }
  return l;
}

inline bool same(const Line& a, const Line& b) { return std::memcmp(a.text, b.text, sizeof a.text) == 0; }

// What the viewer draws: 255 columns holding no line-end, tab or Ctrl-Z
// byte, blanks after them, and every byte drawn as a glyph, never as a
// control character of the terminal.
inline void check_drawable(const Line& l) {
  for (int i = 0; i < kLineWidth; ++i) {
    const char c = l.text[i];
    check(c != '\r' && c != '\n' && c != '\t' && c != kCtrlZ, "no line-end, tab or Ctrl-Z byte in a line");
  }
  for (size_t i = size_t(kLineWidth); i < sizeof l.text; ++i)
    check(l.text[i] == ' ', "blanks after column 255");
  for (char c : l.text) {
    const char32_t u = cp437::to_unicode(uint8_t(c));
    check(u >= 0x20 && u != 0x7F && (u < 0x80 || u >= 0xA0), "every byte is drawn as a glyph");
  }
  check(l.length() <= kLineWidth, "at most 255 characters");
}

// The scanner's buffer size picked by a byte: mostly small, to reach its
// edges; sometimes the real one.
inline size_t block_size(uint8_t b) {
  static constexpr size_t kSizes[] = {1,  2,   3,   4,   7,   8,    16,   31,
                                      64, 100, 255, 256, 257, 1024, 4096, LineScanner::kBlock};
  return kSizes[b % 16];
}

} // namespace fuzz

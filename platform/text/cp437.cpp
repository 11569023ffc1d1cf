/*
 * Converts between code page 437 bytes, Unicode and UTF-8, and picks substitute glyphs for
 * terminals that lack a character. One table gives the code point of each byte and serves both
 * directions: the outward functions index it, while from_unicode() searches a sorted copy of its
 * upper half. The two directions are not symmetric: bytes 0-31 and 127 go out as pictures, but
 * those pictures are refused on the way in. from_utf8() validates and decodes each sequence
 * itself, then leaves it to from_unicode() to decide whether the character has a byte.
 */
#include "platform/text/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace cp437 {
namespace {
// Indexed by the byte. Bytes 0, 32 and 255 all give a space, so the table cannot simply be
// inverted. Each entry is below 0x10000, which to_utf8() relies on.
constexpr char32_t kTable[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020,
};

// The alternate character set's glyphs by their acsc letters, each with the
// bytes drawn by it.
struct AcsGlyph {
  char letter;
  std::string_view bytes;
};
// No byte stands in two rows, so the order of the rows does not affect the result.
constexpr AcsGlyph kAcs[] = {
    {.letter = 'l', .bytes = "\xDA\xD5\xD6\xC9"},         // upper left corner: ┌ ╒ ╓ ╔
    {.letter = 'k', .bytes = "\xBF\xB8\xB7\xBB"},         // upper right corner: ┐ ╕ ╖ ╗
    {.letter = 'm', .bytes = "\xC0\xD4\xD3\xC8"},         // lower left corner: └ ╘ ╙ ╚
    {.letter = 'j', .bytes = "\xD9\xBE\xBD\xBC"},         // lower right corner: ┘ ╛ ╜ ╝
    {.letter = 'q', .bytes = "\xC4\xCD"},                 // horizontal line: ─ ═
    {.letter = 'x', .bytes = "\xB3\xBA"},                 // vertical line: │ ║
    {.letter = 't', .bytes = "\xC3\xC6\xC7\xCC"},         // tee pointing right: ├ ╞ ╟ ╠
    {.letter = 'u', .bytes = "\xB4\xB5\xB6\xB9"},         // tee pointing left: ┤ ╡ ╢ ╣
    {.letter = 'v', .bytes = "\xC1\xCF\xD0\xCA"},         // tee pointing up: ┴ ╧ ╨ ╩
    {.letter = 'w', .bytes = "\xC2\xD1\xD2\xCB"},         // tee pointing down: ┬ ╤ ╥ ╦
    {.letter = 'n', .bytes = "\xC5\xD8\xD7\xCE"},         // cross: ┼ ╪ ╫ ╬
    {.letter = 'a', .bytes = "\xB0\xB1\xB2"},             // checker board: ░ ▒ ▓
    {.letter = '0', .bytes = "\xDB\xDC\xDD\xDE\xDF\xFE"}, // solid block: █ ▄ ▌ ▐ ▀ ■
    {.letter = '+', .bytes = "\x1A\x10"},                 // arrow right: → ►
    {.letter = ',', .bytes = "\x1B\x11"},                 // arrow left: ← ◄
    {.letter = '-', .bytes = "\x18\x1E"},                 // arrow up: ↑ ▲
    {.letter = '.', .bytes = "\x19\x1F"},                 // arrow down: ↓ ▼
    {.letter = '`', .bytes = "\x04"},                     // diamond: ♦
    {.letter = 'f', .bytes = "\xF8"},                     // degree: °
    {.letter = 'g', .bytes = "\xF1"},                     // plus-minus: ±
    {.letter = 'y', .bytes = "\xF3"},                     // less than or equal: ≤
    {.letter = 'z', .bytes = "\xF2"},                     // greater than or equal: ≥
    {.letter = '{', .bytes = "\xE3"},                     // pi: π
    {.letter = '}', .bytes = "\x9C"},                     // pound sign: £
    {.letter = '~', .bytes = "\x07\xF9\xFA"},             // bullet: • ∙ ·
};
} // namespace

// A linear search through the rows: 0xC9, the double upper left corner, is found in the first one
// and gives 'l'.
char acs_letter(uint8_t ch) {
  for (const AcsGlyph& g : kAcs)
    if (g.bytes.find(char(ch)) != std::string_view::npos) return g.letter;
  return 0;
}

char32_t to_unicode(uint8_t ch) { return kTable[ch]; }

std::string to_utf8(uint8_t ch) {
  char32_t c = kTable[ch];
  std::string s;
  // Three bytes are the longest form needed for the table's values. Byte 0x80 is U+00C7 and
  // becomes C3 87; byte 0xC9 is U+2554 and becomes E2 95 94.
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

// Control bytes turn into their glyphs here too: a newline (10) comes out as U+25D9 and does not
// break the line. The result can be up to three times as long as the input.
std::string str_to_utf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    out += to_utf8(c);
  return out;
}
uint8_t from_unicode(char32_t c) {
  if (c >= 32 && c < 127) return uint8_t(c);
  // The upper half by code point, for a binary search.
  using Pair = std::pair<char32_t, uint8_t>;
  // Built and sorted once, on the first call, then shared by later ones.
  static const std::array<Pair, 127> upper = [] {
    std::array<Pair, 127> t{};
    // Stops at 254: byte 255 is a space in the table, and a space has already been answered as 32.
    for (int i = 128; i < 255; ++i)
      t[size_t(i - 128)] = {kTable[i], uint8_t(i)};
    std::sort(t.begin(), t.end());
    return t;
  }();
  // What is left below 0x80 is the control characters and 127, which have no text byte.
  if (c < 0x80) return 0;
  // The byte 0 in the search key sorts before any real entry with the same code point, so the
  // search lands on that entry and not past it. U+00E9 finds 0x82.
  auto it = std::lower_bound(upper.begin(), upper.end(), Pair{c, 0});
  // A code point that is not in the table lands on the next larger one or on the end, hence the
  // comparison. Stored bytes are 128 or more, so 0 can only mean not found.
  return it != upper.end() && it->first == c ? it->second : 0;
}

// On a fault, `out` keeps what was converted before it, and the offset is that of the first byte
// of the faulty character, even when a later byte of it is wrong. Empty input gives no fault.
Utf8Fault from_utf8(std::string_view utf8, std::string& out) {
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const auto b = uint8_t(utf8[i]);
    if (b < 0x80) {
      // ASCII: the control characters have no place in text.
      if (b < 32 || b == 127) return {Utf8Fault::NoByte, i, char32_t(b)};
      out += char(b);
      ++i;
      continue;
    }
    int len;
    char32_t c, min;
    // The lead byte sets the length, the first payload bits and the smallest code point that needs
    // this length. C0 and C1 are left out because they could only start overlong forms.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, c = b & 0x07, min = 0x10000;
    } else {
      // A continuation byte without a lead (80-BF), C0, C1, or F5 and above.
      return {Utf8Fault::NotUtf8, i, 0};
    }
    // The text ends inside the character; checking here keeps the loop below within the view.
    if (n - i < size_t(len)) return {Utf8Fault::NotUtf8, i, 0};
    for (int k = 1; k < len; ++k) {
      const auto cb = uint8_t(utf8[i + size_t(k)]);
      if ((cb & 0xC0) != 0x80) return {Utf8Fault::NotUtf8, i, 0};
      // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 0xE9.
      c = (c << 6) | (cb & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 AF decodes to 0x2F, below the minimum of
    // 0x800; ED A0 80 is the surrogate 0xD800; F4 90 80 80 is 0x110000.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {Utf8Fault::NotUtf8, i, 0};
    const uint8_t byte = from_unicode(c);
    // Well-formed, but without a byte in the code page: the euro sign, E2 82 AC, ends here with
    // code U+20AC. Every four-byte character does too, as the table stops short of 0x10000.
    if (!byte) return {Utf8Fault::NoByte, i, c};
    out += char(byte);
    i += size_t(len);
  }
  return {};
}
} // namespace cp437

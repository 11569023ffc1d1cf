// Code page 437: the PC character set the screens are drawn in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {
// The Unicode code point drawn for a CP437 byte (0-31 and 127 as their glyphs).
char32_t to_unicode(uint8_t ch);
// The same as UTF-8.
std::string to_utf8(uint8_t ch);
// A whole CP437 string as UTF-8.
std::string str_to_utf8(const std::string& s);

// The byte of a character that text can hold: one of the printable bytes
// 32-126 and 128-254 (the glyphs of 0-31 and 127 stand for control bytes and
// are never taken for text); 0 when code page 437 has no such character.
uint8_t from_unicode(char32_t c);

// For a terminal whose character set lacks a byte's character: the letter
// under which the terminal's alternate character set (the VT100 line drawing
// set as terminfo's acsc names it) holds the nearest glyph, or 0 when it
// holds none. Lines, corners and joints (double ones drawn single), shades,
// blocks, arrows and a few symbols.
char acs_letter(uint8_t ch);

// Why UTF-8 text could not be converted.
struct Utf8Fault {
  enum Kind { None, NotUtf8, NoByte } kind = None;
  size_t offset = 0; // byte position in the UTF-8 text
  char32_t code = 0; // NoByte: the character
};
// UTF-8 text (strict: no overlong forms, surrogates or code points past
// U+10FFFF) appended to `out` as code page 437 text, each character through
// from_unicode(). Stops at the first fault and returns it.
Utf8Fault from_utf8(std::string_view utf8, std::string& out);

// Line-drawing and symbol bytes used by the screens.
constexpr char DTL = '\xC9', DTR = '\xBB', DBL = '\xC8', DBR = '\xBC', DH = '\xCD', DV = '\xBA';
constexpr char STL = '\xDA', STR = '\xBF', SBL = '\xC0', SBR = '\xD9', SH = '\xC4', SV = '\xB3';
// Single line joined to a double border: left and right ends.
constexpr char DVSR = '\xC7', DVSL = '\xB6';
// Double line joined to a double border.
constexpr char DVDR = '\xCC', DVDL = '\xB9';
constexpr char STDOWN = '\xC2', STUP = '\xC1', SLEFTT = '\xC3', SRIGHTT = '\xB4', SCROSS = '\xC5';
constexpr char DTDOWN_S = '\xD1', DTUP_S = '\xCF'; // double horizontal with single joint down/up
constexpr char SHADE_DARK = '\xB2';
constexpr char SMALL_SQUARE = '\xFE';
constexpr char TRIANGLE_RIGHT = '\x10';
constexpr char ARROW_UP = '\x18', ARROW_DOWN = '\x19', ARROW_RIGHT = '\x1A', ARROW_LEFT = '\x1B';
constexpr char ARROW_UPDOWN = '\x12';
} // namespace cp437

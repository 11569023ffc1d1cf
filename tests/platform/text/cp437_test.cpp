// Code page 437 from Unicode: which characters text can hold, and strict
// UTF-8.
#include "platform/text/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, EveryTextByteComesBackFromItsCharacter) {
  for (int b = 0; b < 256; ++b) {
    // Text is 32 to 126 and 128 to 254. Byte 127 and those below 32 have glyphs in to_unicode, but
    // from_unicode must refuse those glyphs, so that an arrow in text cannot turn into a control
    // byte.
    const bool text = (b >= 32 && b < 127) || (b >= 128 && b < 255);
    const uint8_t back = cp437::from_unicode(cp437::to_unicode(uint8_t(b)));
    if (text) {
      EXPECT_EQ(back, b) << b;
    } else if (b != 0 && b != 255) { // 0 and 255 are drawn as a blank
      EXPECT_EQ(back, 0) << "the glyph of control byte " << b << " is not text";
    }
  }
  // A result of 0 means that no text byte holds the character. The tab is refused as well, though
  // it has a byte value of its own, 9.
  EXPECT_EQ(cp437::from_unicode(U'\u20AC'), 0) << "the euro sign";
  EXPECT_EQ(cp437::from_unicode(U'\t'), 0);
}

TEST(Cp437, FromUtf8) {
  struct Case {
    const char* what;
    std::string in;
    cp437::Utf8Fault::Kind kind;
    std::string out;   // what was converted before a fault
    size_t offset = 0; // of the fault
    char32_t code = 0; // NoByte
  };
  using K = cp437::Utf8Fault::Kind;
  // Offsets count bytes of the UTF-8 input, not characters, and point at the first byte of the bad
  // sequence: "ab" followed by the cut-off E2 96 faults at 2, not at the end, 4. E2 82 AC decodes
  // to 0x2000 + 0x80 + 0x2C = 0x20AC, which is well-formed but has no byte, hence NoByte rather
  // than NotUtf8.
  const Case cases[] = {
      {"ASCII", "Lee Park", K::None, "Lee Park"},
      {"two-byte characters", "Z\xC3\xBCrich \xC2\xA3", K::None, "Z\x81rich \x9C"},
      {"a three-byte character", "\xE2\x96\x91", K::None, "\xB0"},
      {"the euro sign", "5\xE2\x82\xAC", K::NoByte, "5", 1, 0x20AC},
      {"a tab", "a\tb", K::NoByte, "a", 1, 9},
      {"a line feed", "a\nb", K::NoByte, "a", 1, 10},
      {"an arrow glyph of a control byte", "\xE2\x86\x90", K::NoByte, "", 0, 0x2190},
      {"a Latin-1 byte", "caf\xE9", K::NotUtf8, "caf", 3},
      {"a lone continuation byte", "\x80", K::NotUtf8, "", 0},
      {"an overlong slash", "\xC0\xAF", K::NotUtf8, "", 0},
      {"an overlong three-byte form", "\xE0\x80\xAF", K::NotUtf8, "", 0},
      {"a surrogate", "\xED\xA0\x80", K::NotUtf8, "", 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", K::NotUtf8, "", 0},
      {"cut short", "ab\xE2\x96", K::NotUtf8, "ab", 2},
  };
  for (const Case& c : cases) {
    std::string out;
    const cp437::Utf8Fault f = cp437::from_utf8(c.in, out);
    EXPECT_EQ(f.kind, c.kind) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
    if (c.kind == K::None) continue;
    EXPECT_EQ(f.offset, c.offset) << c.what;
    // The code is compared only for NoByte, since malformed bytes give no character to name.
    if (c.kind == K::NoByte) {
      EXPECT_EQ(f.code, c.code) << c.what;
    }
  }
}

} // namespace

// The alternate character set stands in for the lines, shades, blocks and
// arrows on a terminal whose character set lacks them; letters have no
// stand-in there.
TEST(Cp437, AlternateCharacterSetLetters) {
  for (int b = 0xB0; b <= 0xDF; ++b)
    EXPECT_NE(cp437::acs_letter(uint8_t(b)), 0) << "line drawing, shade or block byte " << b;
  const struct {
    uint8_t ch;
    char letter;
  } cases[] = {
      {0xC9, 'l'}, {0xDA, 'l'}, {0xBB, 'k'}, {0xC8, 'm'}, {0xD9, 'j'}, {0xCD, 'q'}, {0xB3, 'x'},
      {0xCC, 't'}, {0xB6, 'u'}, {0xCF, 'v'}, {0xD1, 'w'}, {0xCE, 'n'}, {0xB2, 'a'}, {0xDB, '0'},
      {0xFE, '0'}, {0x10, '+'}, {0x1A, '+'}, {0x1B, ','}, {0x18, '-'}, {0x19, '.'}, {0xF8, 'f'},
      {'A', 0},    {' ', 0},    {0x82, 0},   {0xE1, 0},   {0x12, 0},   {0x00, 0},   {0xFF, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cp437::acs_letter(c.ch), c.letter) << int(c.ch);
}

#include "platform/screen/screen.h"

#include <gtest/gtest.h>

TEST(ColourMap, TranslatesForegroundBackgroundAndBlink) {
  ColorMap m = default_colors();
  EXPECT_EQ(translate_attr(m, 0x1E), 0x1E);
  m[1] = 10; // blue shows bright green; as a background, green
  EXPECT_EQ(translate_attr(m, attr_of(1, 0)), attr_of(10, 0));
  EXPECT_EQ(translate_attr(m, attr_of(7, 1)), attr_of(7, 2));
  m[16 + 7] = 16 + 12; // blinking light grey shows blinking light red
  EXPECT_EQ(translate_attr(m, 0x87), 0x8C);
}

// Entries above 31 (as a damaged COLOR.DAT may hold) count by their bits
// only: low 4 the foreground, bit 4 the blink, low 3 as a background.
TEST(ColourMap, EntriesOutOfRangeAreMasked) {
  ColorMap m;
  m.fill(0xFF);
  for (int a = 0; a < 256; ++a)
    EXPECT_EQ(translate_attr(m, uint8_t(a)), 0xFF) << a;
  m = default_colors();
  m[1] = 0xEA; // 1110 1010: light green, no blink; green as a background
  EXPECT_EQ(translate_attr(m, attr_of(1, 1)), attr_of(10, 2));
  m[16 + 1] = 0x3C; // 0011 1100: light red, blinking
  EXPECT_EQ(translate_attr(m, 0x81), 0x8C);
}

TEST(Window, SavesClearsShadowsAndRestores) {
  Screen s;
  s.fill(1, 1, 25, 80, 'x', 0x1E);
  {
    Window w(s, 5, 10, 4, 6, 0x0B, true);
    EXPECT_EQ(s.cell(5, 10), (Cell{' ', 0x0B}));
    EXPECT_EQ(s.cell(8, 10), (Cell{'x', 0x1E})); // shadow starts one column in
    EXPECT_EQ(s.cell(8, 11), (Cell{'x', 0x08}));
    EXPECT_EQ(s.cell(5, 15), (Cell{'x', 0x1E})); // and one row down
    EXPECT_EQ(s.cell(6, 15), (Cell{'x', 0x08}));
    w.write(1, 2, "ab", 0x0F);
    EXPECT_EQ(s.text(5, 11, 2), "ab");
  }
  EXPECT_EQ(s.cell(5, 10), (Cell{'x', 0x1E}));
  EXPECT_EQ(s.cell(8, 11), (Cell{'x', 0x1E}));
}

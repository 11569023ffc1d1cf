#include "platform/text/field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

TEST(PictureText, TrimUpperCentre) {
  EXPECT_EQ(pic::rtrim("  ab  "), "  ab");
  EXPECT_EQ(pic::ltrim("  ab  "), "ab  ");
  EXPECT_EQ(pic::trim("  ab  "), "ab");
  EXPECT_EQ(pic::trim("    "), "");
  EXPECT_EQ(pic::upper("Abc-xyz 1\x82"), "ABC-XYZ 1\x82"); // CP437 bytes untouched
  EXPECT_EQ(pic::fixed("abc", 5), "abc  ");
  EXPECT_EQ(pic::fixed("abcdef", 4), "abcd");
  EXPECT_EQ(pic::fixed("abc", 0), "");

  struct Case {
    const char* text;
    int width;
    const char* want;
  } cases[] = {
      {"ab", 6, "  ab  "},      {"abc", 6, "  abc "}, // an odd blank goes to the left
      {"  abc  ", 6, "  abc "}, {"abcdefgh", 6, "abcdef"}, {"", 4, "    "}, {"abcd", 4, "abcd"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pic::centre(c.text, c.width), c.want) << c.text;
  // The sharing messages on the bottom line start where they should.
  EXPECT_EQ(pic::centre("SHARING FILE: Fed_to", 80).find('S'), 30u);
  EXPECT_EQ(pic::centre("SHARING FILE: Fed_from", 80).find('S'), 29u);
}

TEST(PictureText, PutAndGetFixedFields) {
  char field[6];
  std::fill(std::begin(field), std::end(field), '#');
  pic::put(field, 5, "ab");
  EXPECT_EQ(std::string(field, 6), "ab   #"); // nothing written past the width
  EXPECT_EQ(pic::get(field, 5), "ab   ");
  pic::put(field, 5, "abcdefg");
  EXPECT_EQ(pic::get(field, 5), "abcde");
  EXPECT_EQ(field[5], '#');
}

/*
 * Checks text handling for fixed-width fields: trimming, capitals, padding, centring, and storing
 * and comparing blank-padded values in char arrays. The arrays carry no terminating null, so the
 * width is passed in or taken from the array type. put pads the text with blanks or cuts it to
 * fit, get returns the field with its padding, and says compares it with the trailing padding left
 * out.
 */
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
  // 22 characters leave 58 blanks, 29 on each side; the 20 of the message before leave 60, 30 a
  // side.
  EXPECT_EQ(pic::centre("SHARING FILE: Fed_from", 80).find('S'), 29u);
}

TEST(PictureText, PutAndGetFixedFields) {
  // One byte more than the width of 5 used below: the last '#' would show a write past the end.
  char field[6];
  std::fill(std::begin(field), std::end(field), '#');
  pic::put(field, 5, "ab");
  EXPECT_EQ(std::string(field, 6), "ab   #"); // nothing written past the width
  EXPECT_EQ(pic::get(field, 5), "ab   ");
  pic::put(field, 5, "abcdefg");
  EXPECT_EQ(pic::get(field, 5), "abcde");
  EXPECT_EQ(field[5], '#');
}

TEST(PictureText, FieldSaysWithTheCallersCaseRule) {
  struct Case {
    const char* field; // 8 bytes as stored
    const char* text;
    pic::Case rule;
    bool says;
  } cases[] = {
      {"Yes     ", "Yes", pic::Case::Exact, true},
      {"Yes     ", "YES", pic::Case::Exact, false}, // capitals count
      {"yes     ", "YES", pic::Case::Any, true},
      {"Company ", "company", pic::Case::Any, true},
      {" Yes    ", "Yes", pic::Case::Exact, false}, // leading blanks are part of the value
      {"Yes     ", "Yes ", pic::Case::Exact, false},
      {"Yesterda", "Yes", pic::Case::Any, false},
      {"        ", "", pic::Case::Exact, true},
      {"Non     ", "No", pic::Case::Exact, false},
  };
  for (const auto& c : cases) {
    char field[8];
    // Exactly 8 bytes are copied, without the literal's terminator, as a stored field has none.
    std::copy(c.field, c.field + 8, field);
    EXPECT_EQ(pic::says(field, c.text, c.rule), c.says) << "'" << c.field << "' says '" << c.text << "'";
    EXPECT_EQ(pic::says(field, 8, c.text, c.rule), c.says);
  }
  char wide[10];
  pic::put(wide, "Sat");
  EXPECT_EQ(pic::get(wide), "Sat       ");
  EXPECT_TRUE(pic::says(wide, "Sat", pic::Case::Exact));
}

#include "platform/print/code_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace {
std::string bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs)
    s += char(uint8_t(b));
  return s;
}
} // namespace

TEST(PictureCodeText, Decodes) {
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {"<27>E", bytes({27, 'E'})},
      {"27,69,", bytes({27, 69})},
      {"27,15", bytes({27})},         // 15 has no closing mark
      {"27,32,65,", bytes({27, 65})}, // the blank byte is lost
      {"27,32,", bytes({27})},
      {"", ""},
      {"          ", ""},
      {"<27>@<27>P", bytes({27, '@', 27, 'P'})},
      {"27, 18,", bytes({27, 18})}, // a blank between numbers adds nothing
      {"A B", "AB"},
      {"<27>(s10H", bytes({27, '(', 's', 'H'})}, // digits without a closing mark are dropped
      {"0,", bytes({0})},
      {"283,", bytes({27})},                   // above 255: modulo 256
      {"99999999999999999999,", bytes({255})}, // 10^20 - 1, far past 64 bits
      {"255,256,", bytes({255, 0})},
      {"18446744073709551681,", "A"},                           // 2^64 + 65
      {"1234567890", ""},                                       // digits only: never closed, nothing
      {"<27><>", bytes({27, 0})},                               // an empty number is 0
      {"65,66,67,68,69,70,71,72,73,74,75,76,", "ABCDEFGHIJKL"}, // longer than a field: all of it
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_code_text(c.text), c.want) << c.text;
}

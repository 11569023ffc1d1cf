#include "platform/secrets/cipher.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

TEST(Cipher, RandomPasswordsDrawEveryCharacterEvenly) {
  const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  EXPECT_EQ(cipher::random_password(24).size(), 24u);
  EXPECT_NE(cipher::random_password(24), cipher::random_password(24));
  // 10,000 draws of each of the 57 characters expected: a byte taken modulo
  // 57 would give the first 28 characters a quarter more than the rest.
  const std::string pw = cipher::random_password(570000);
  std::map<char, int> count;
  for (char c : pw)
    ++count[c];
  ASSERT_EQ(count.size(), alphabet.size());
  for (char c : alphabet) {
    EXPECT_GT(count[c], 9500) << c;
    EXPECT_LT(count[c], 10500) << c;
  }
}

TEST(Cipher, WipeZeroesTheBytes) {
  std::string secret = "owner-password";
  cipher::wipe(secret.data(), secret.size());
  EXPECT_EQ(secret, std::string(14, '\0'));
}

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

// Each derivation gives its own key, bound to the password and the salt; the
// hash needs no stretching and gives the same key every time.
TEST(Cipher, EachDerivationBindsTheKeyToPasswordAndSalt) {
  using cipher::Derivation;
  const std::string salt = cipher::random_salt(), other_salt = cipher::random_salt();
  auto key = [](Derivation how, const std::string& pw, const std::string& s) {
    cipher::Key k;
    EXPECT_TRUE(cipher::derive(how, pw, s, k));
    return std::string(reinterpret_cast<const char*>(k.bytes), sizeof k.bytes);
  };
  for (Derivation how : {Derivation::Argon2id, Derivation::Blake2b}) {
    const std::string k = key(how, "secret", salt);
    EXPECT_EQ(k, key(how, "secret", salt));
    EXPECT_NE(k, key(how, "secret!", salt));
    EXPECT_NE(k, key(how, "secret", other_salt));
    EXPECT_NE(k, std::string(cipher::KeyBytes, '\0'));
    cipher::Key unused;
    EXPECT_FALSE(cipher::derive(how, "secret", salt.substr(1), unused)) << "a salt of the wrong size";
  }
  EXPECT_NE(key(Derivation::Argon2id, "secret", salt), key(Derivation::Blake2b, "secret", salt));
}

TEST(Cipher, TheMarkOfARandomSecretIsBoundToIt) {
  const std::string mark = cipher::random_secret_mark("Kq3vHt8ZpW2nXcR7mB4dJf9s");
  EXPECT_EQ(mark.size(), 32u);
  EXPECT_EQ(mark.find_first_not_of("0123456789abcdef"), std::string::npos) << mark;
  EXPECT_EQ(mark, cipher::random_secret_mark("Kq3vHt8ZpW2nXcR7mB4dJf9s"));
  EXPECT_NE(mark, cipher::random_secret_mark("Kq3vHt8ZpW2nXcR7mB4dJf9t"));
}

// Sealing of record images under the owner password: a key derived from the
// password and a per-file salt, and authenticated encryption of each image.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace cipher {
constexpr std::size_t KeyBytes = 32;
constexpr std::size_t SaltBytes = 16;
// A sealed image is nonce, ciphertext and tag: this many bytes longer than the plain one.
std::size_t overhead();

// A derived key; wiped when it goes.
struct Key {
  unsigned char bytes[KeyBytes] = {};
  Key() = default;
  Key(const Key& o);
  Key& operator=(const Key& o);
  ~Key();
};

// Overwrites n bytes with zeros; never left out by the compiler.
void wipe(void* p, std::size_t n);
// A random password of n characters, each drawn evenly from letters and
// digits that cannot be misread (no 0/O, 1/l/I).
std::string random_password(std::size_t n);
// A fresh random salt of SaltBytes bytes.
std::string random_salt();

// How a key is derived from a password and a salt.
enum class Derivation {
  // Stretched, slow and memory-hard by design: for a password a person
  // chose, which an attacker could guess among few.
  Argon2id,
  // One salted BLAKE2b hash: for a random secret of full strength, which no
  // guessing can reach, so that stretching it buys nothing.
  Blake2b,
};
// Derives the key of `password` and `salt`. False when the library cannot
// run or the salt has the wrong size.
bool derive(Derivation how, std::string_view password, std::string_view salt, Key& out);

// The mark that tells a random secret made by the setup from a password a
// person chose: a digest bound to that secret (text of 32 hex digits), so
// that a password changed by hand no longer carries it.
std::string random_secret_mark(std::string_view secret);
// Seals n bytes; `ad` is authenticated but not stored (it binds the image to its place).
std::string seal(const Key& key, const void* plain, std::size_t n, std::string_view ad);
// Opens a sealed image into exactly n bytes; false when it is not authentic
// under this key and `ad`, or not of that length.
bool open(const Key& key, std::string_view sealed, std::string_view ad, void* out, std::size_t n);
// A short digest of some bytes (to tell whether a stored image changed).
std::string digest(const void* data, std::size_t n);
} // namespace cipher

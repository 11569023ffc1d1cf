/*
 * Wraps libsodium for record images and the owner password. The functions that hash, encrypt or
 * draw random bytes check ready() first, so callers need no set-up call. derive() fills a Key that
 * seal() and open() then share, and open() takes the nonce from the front of what seal() wrote.
 */
#include "platform/secrets/cipher.h"

#include <algorithm>
#include <iterator>
#include <sodium.h>

namespace cipher {
namespace {
// Once: sodium_init() takes a lock of its own each time it is called, which
// threads opening records at once would queue for.
bool ready() {
  // sodium_init() returns 1 when it has already run, so both 0 and 1 count as success.
  static const bool ok = sodium_init() >= 0;
  return ok;
}
constexpr std::size_t NonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t TagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(KeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
// BLAKE2b's personalisations (16 bytes each), so that a file key and the mark
// of a random secret are never the same hash.
constexpr unsigned char kFileKeyPersonal[crypto_generichash_blake2b_PERSONALBYTES + 1] = "tagomatic-filkey";
constexpr unsigned char kRandomMarkPersonal[crypto_generichash_blake2b_PERSONALBYTES + 1] =
    "tagomatic-random";
} // namespace

std::size_t overhead() { return NonceBytes + TagBytes; }

Key::Key(const Key& o) { std::copy(std::begin(o.bytes), std::end(o.bytes), bytes); }
Key& Key::operator=(const Key& o) {
  std::copy(std::begin(o.bytes), std::end(o.bytes), bytes);
  return *this;
}
// Each copy owns its bytes, so destroying one wipes that copy alone.
Key::~Key() { sodium_memzero(bytes, sizeof bytes); }

void wipe(void* p, std::size_t n) { sodium_memzero(p, n); }

std::string random_password(std::size_t n) {
  // sizeof counts the closing NUL, hence the minus one below: 57 characters, indices 0 to 56.
  // randombytes_uniform() avoids the bias of a plain remainder.
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string pw;
  if (!ready()) return pw;
  for (std::size_t i = 0; i < n; ++i)
    pw += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return pw;
}

std::string random_salt() {
  std::string s(SaltBytes, '\0');
  if (ready()) randombytes_buf(s.data(), s.size());
  return s;
}

bool derive(Derivation how, std::string_view password, std::string_view salt, Key& out) {
  static_assert(SaltBytes == crypto_pwhash_SALTBYTES);
  static_assert(SaltBytes == crypto_generichash_blake2b_SALTBYTES);
  // The hash calls take the salt as a bare pointer and read 16 bytes whatever the string holds, so
  // any other length is refused here.
  if (!ready() || salt.size() != SaltBytes) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(salt.data());
  switch (how) {
  case Derivation::Argon2id:
    return crypto_pwhash(out.bytes, sizeof out.bytes, password.data(), password.size(), s,
                         crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
  case Derivation::Blake2b:
    return crypto_generichash_blake2b_salt_personal(out.bytes, sizeof out.bytes,
                                                    reinterpret_cast<const unsigned char*>(password.data()),
                                                    password.size(), nullptr, 0, s, kFileKeyPersonal) == 0;
  }
  return false;
}

// No salt goes in, so a secret gives the same mark each time and read_owner_setting() can
// recompute and compare it. The 16 hash bytes become 32 hex digits, plus one byte for the NUL.
std::string random_secret_mark(std::string_view secret) {
  unsigned char h[16];
  if (!ready() || crypto_generichash_blake2b_salt_personal(
                      h, sizeof h, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                      nullptr, 0, nullptr, kRandomMarkPersonal) != 0)
    return {};
  char hex[2 * sizeof h + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

// The layout is nonce, ciphertext, tag: 100 plain bytes give 24 + 100 + 16 = 140. Each call draws
// a new nonce, because repeating one under the same key would break the encryption; 24 random
// bytes make a repeat negligible without a counter.
std::string seal(const Key& key, const void* plain, std::size_t n, std::string_view ad) {
  std::string out(NonceBytes + n + TagBytes, '\0');
  if (!ready()) return {};
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(p, NonceBytes);
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(p + NonceBytes, &len, static_cast<const unsigned char*>(plain),
                                             n, reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
                                             nullptr, p, key.bytes);
  out.resize(NonceBytes + len);
  return out;
}

bool open(const Key& key, std::string_view sealed, std::string_view ad, void* out, std::size_t n) {
  // With the exact length checked first, decryption cannot write past the n bytes of out.
  if (!ready() || sealed.size() != NonceBytes + n + TagBytes) return false;
  auto* p = reinterpret_cast<const unsigned char*>(sealed.data());
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          static_cast<unsigned char*>(out), &len, nullptr, p + NonceBytes, sealed.size() - NonceBytes,
          reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), p, key.bytes) != 0) {
    // On failure the caller's buffer is left as zeros, not as earlier contents or unauthenticated
    // plaintext.
    sodium_memzero(out, n);
    return false;
  }
  return len == n;
}

std::string digest(const void* data, std::size_t n) {
  std::string out(16, '\0');
  if (!ready()) return {};
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     static_cast<const unsigned char*>(data), n, nullptr, 0);
  return out;
}
} // namespace cipher

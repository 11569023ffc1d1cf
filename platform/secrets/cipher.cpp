#include "platform/secrets/cipher.h"

#include <algorithm>
#include <iterator>
#include <sodium.h>

namespace cipher {
namespace {
bool ready() { return sodium_init() >= 0; }
constexpr std::size_t NonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t TagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(KeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
} // namespace

std::size_t overhead() { return NonceBytes + TagBytes; }

Key::Key(const Key& o) { std::copy(std::begin(o.bytes), std::end(o.bytes), bytes); }
Key& Key::operator=(const Key& o) {
  std::copy(std::begin(o.bytes), std::end(o.bytes), bytes);
  return *this;
}
Key::~Key() { sodium_memzero(bytes, sizeof bytes); }

void wipe(void* p, std::size_t n) { sodium_memzero(p, n); }

std::string random_password(std::size_t n) {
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

bool derive(std::string_view password, std::string_view salt, Key& out) {
  static_assert(SaltBytes == crypto_pwhash_SALTBYTES);
  if (!ready() || salt.size() != SaltBytes) return false;
  return crypto_pwhash(out.bytes, sizeof out.bytes, password.data(), password.size(),
                       reinterpret_cast<const unsigned char*>(salt.data()),
                       crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                       crypto_pwhash_ALG_ARGON2ID13) == 0;
}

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
  if (!ready() || sealed.size() != NonceBytes + n + TagBytes) return false;
  auto* p = reinterpret_cast<const unsigned char*>(sealed.data());
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          static_cast<unsigned char*>(out), &len, nullptr, p + NonceBytes, sealed.size() - NonceBytes,
          reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), p, key.bytes) != 0) {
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

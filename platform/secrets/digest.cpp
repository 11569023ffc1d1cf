/*
 * Runs an unkeyed BLAKE2b hash over bytes added piece by piece; how they are split among add()
 * calls does not change the result. finish() begins a new run, so one object can digest several
 * streams in turn.
 */
#include "platform/secrets/digest.h"

#include <sodium.h>

namespace cipher {
namespace {
crypto_generichash_state* as_state(unsigned char* p) {
  return reinterpret_cast<crypto_generichash_state*>(p);
}
} // namespace

static_assert(Digest::Bytes >= crypto_generichash_BYTES_MIN && Digest::Bytes <= crypto_generichash_BYTES_MAX);

Digest::Digest() { start(); }

void Digest::start() {
  // The header holds the state as raw bytes, so its size is checked here.
  static_assert(sizeof(crypto_generichash_state) <= sizeof state_);
  if (sodium_init() < 0) return;
  crypto_generichash_init(as_state(state_), nullptr, 0, Bytes);
}

void Digest::add(const void* p, std::size_t n) {
  crypto_generichash_update(as_state(state_), static_cast<const unsigned char*>(p), n);
}

std::string Digest::finish() {
  std::string out(Bytes, '\0');
  crypto_generichash_final(as_state(state_), reinterpret_cast<unsigned char*>(out.data()), out.size());
  start();
  return out;
}

} // namespace cipher

// Made-up words for the benches' records: the same seed gives the same
// words, so every run fills the same files.
#pragma once
#include <cstdint>
#include <string>

namespace bench {

// `len` letters, the first a capital; `seed` moves on.
inline std::string word(uint32_t& seed, int len) {
  std::string s;
  for (int i = 0; i < len; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s += char((i ? 'a' : 'A') + (seed >> 24) % 26);
  }
  return s;
}

} // namespace bench

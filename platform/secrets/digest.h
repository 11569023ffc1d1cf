// A running digest of a stream of bytes (BLAKE2b, 32 bytes): to tell whether
// bytes written long ago come back whole and unchanged. It is no seal: anyone
// who may change the bytes may make their digest anew.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace cipher {

class Digest {
public:
  static constexpr std::size_t Bytes = 32;

  Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void add(const void* p, std::size_t n);
  void add(std::string_view s) { add(s.data(), s.size()); }
  // The digest of everything added since the start (or the last finish);
  // then it starts afresh.
  std::string finish();

private:
  void start();
  alignas(64) unsigned char state_[512];
};

} // namespace cipher

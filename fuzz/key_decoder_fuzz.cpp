// libFuzzer target for the key decoder: any bytes a terminal (or someone at
// it) may send, with pauses. Every key that comes out must be one the
// program knows; between a paste's marks only printable characters may come;
// and once the line has been quiet long enough nothing may be left pending.
//
// Input: the bytes as typed, one millisecond apart. The byte 0xFE followed by
// n means a quiet line for n x 8 ms (at the end: 2 s); it is not fed itself.
#include "platform/screen/keys.h"
#include "platform/terminal/key_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
constexpr uint8_t kPause = 0xFE;

bool known_key(int k) { return key::is_printable(k) || key::name(k).rfind("key ", 0) != 0; }

void check(bool ok) {
  if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder d;
  Millis now = 1000;
  size_t fed = 0;
  std::vector<int> keys;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == kPause) {
      now += i + 1 < size ? Millis(data[++i]) * 8 : 2000;
      d.expire(now);
    } else {
      d.feed(data[i], now++);
      ++fed;
    }
    for (int k : d.take_all())
      keys.push_back(k);
  }
  d.expire(now + 10'000);
  for (int k : d.take_all())
    keys.push_back(k);
  check(!d.deadline()); // a quiet line leaves nothing half-read
  check(keys.size() <= 2 * fed + 2);
  bool pasting = false;
  for (int k : keys) {
    check(known_key(k));
    if (k == key::PasteStart || k == key::PasteEnd) {
      check(pasting == (k == key::PasteEnd));
      pasting = !pasting;
    } else if (pasting) {
      check(key::is_printable(k));
    }
  }
  check(!pasting);
  return 0;
}

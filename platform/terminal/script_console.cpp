#include "platform/terminal/script_console.h"

std::optional<int> ScriptConsole::read_key(const Screen& s, int timeout_ms) {
  for (;;) {
    while (!steps_.empty() && steps_.front().probe) {
      // A probe waits for the program to wait for a key: a look without
      // waiting (a poll, a hold wait's look at the keyboard) finds nothing
      // typed yet. A glance does not.
      if (timeout_ms == 0 && !steps_.front().glance) return std::nullopt;
      Probe p = std::move(steps_.front().probe);
      steps_.pop_front();
      p(s);
    }
    if (steps_.empty() || !steps_.front().pause) break;
    if (timeout_ms == 0) return std::nullopt;
    steps_.pop_front();
  }
  if (steps_.empty()) {
    if (timeout_ms == 0) return std::nullopt;
    last_screen = s;
    throw ScriptEnd{};
  }
  int k = steps_.front().key;
  steps_.pop_front();
  return k;
}

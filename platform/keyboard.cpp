/*
 * Keeps a queue of key codes between the console and the program. pull() moves one key or one
 * whole paste from the console into the queue, putkbd() replaces the queue with given bytes, and
 * poll(), peek(), take() and wait() read it. The text of a paste lies in a second queue that runs
 * in step with the Paste keys in the first.
 */
#include "platform/keyboard.h"

#include "platform/keys.h"

int key_from_scan(int scan, int ch) {
  // A character of 0 or 0xE0 marks a key without a character, which the scan code then tells; any
  // other character is the key itself.
  if (ch != 0 && ch != 0xE0) return ch == 13 ? key::Enter : ch == 27 ? key::Esc : ch;
  switch (scan) {
  case 72: return key::Up;
  case 80: return key::Down;
  case 75: return key::Left;
  case 77: return key::Right;
  case 71: return key::Home;
  case 79: return key::End;
  case 73: return key::PgUp;
  case 81: return key::PgDn;
  case 82: return key::Ins;
  case 83: return key::Del;
  case 119: return key::CtrlHome;
  case 117: return key::CtrlEnd;
  case 132: return key::CtrlPgUp;
  case 118: return key::CtrlPgDn;
  case 115: return key::CtrlLeft;
  case 116: return key::CtrlRight;
  case 15: return key::ShiftTab;
  default:
    // Each run of ten scan codes is F1 to F10 with one modifier: 59 is F1, 68 is F10 and 84 is
    // Shift-F1.
    if (scan >= 59 && scan <= 68) return key::F(scan - 58);
    if (scan >= 84 && scan <= 93) return key::ShiftF(scan - 83);
    if (scan >= 94 && scan <= 103) return key::CtrlF(scan - 93);
    if (scan >= 104 && scan <= 113) return key::AltF(scan - 103);
    return 0;
  }
}

void Keyboard::putkbd(std::string_view bytes) {
  buffer_.clear();
  pastes_.clear();
  for (size_t i = 0; i < bytes.size(); ++i) {
    int k;
    if (bytes[i] == 0) {
      // A zero byte needs a scan code and a character after it. A sequence cut short ends the
      // input.
      if (i + 2 >= bytes.size()) break;
      k = key_from_scan(uint8_t(bytes[i + 1]), uint8_t(bytes[i + 2]));
      i += 2;
    } else {
      k = uint8_t(bytes[i]);
      if (k == 13)
        k = key::Enter;
      else if (k == 27)
        k = key::Esc;
      else if (k == 8)
        k = key::Backspace;
      else if (k == 9)
        k = key::Tab;
    }
    // A scan code without a key puts nothing into the queue.
    if (k == 0) continue;
    if (buffer_.size() < kBufferKeys) buffer_.push_back(k);
  }
}

void Keyboard::pull(int timeout_ms) {
  auto k = console_.read_key(screen_, timeout_ms);
  if (!k || *k == key::PasteEnd) return;
  if (*k != key::PasteStart) return buffer_.push_back(*k);
  // A paste: what comes up to its end mark is one key.
  std::string text;
  for (;;) {
    auto c = console_.read_key(screen_, kPasteWaitMs);
    if (!c || *c == key::PasteEnd) break;
    // Characters beyond the limit are still read and dropped, otherwise the rest of the paste
    // would arrive as typed keys.
    if (key::is_printable(*c) && text.size() < kPasteMax) text += char(*c);
  }
  pastes_.push_back(std::move(text));
  buffer_.push_back(key::Paste);
}

int Keyboard::take() {
  int k = buffer_.front();
  buffer_.pop_front();
  // The text is moved to paste_ as its key is handed out, so it stays there until the next Paste
  // key is taken.
  if (k == key::Paste && !pastes_.empty()) {
    paste_ = std::move(pastes_.front());
    pastes_.pop_front();
  }
  return k;
}

std::optional<int> Keyboard::poll() {
  if (buffer_.empty()) pull(0);
  if (buffer_.empty()) return std::nullopt;
  return take();
}

bool Keyboard::take(int k) {
  // Looks at the console once without waiting, then searches the whole queue; keys before the
  // match stay in their order.
  pull(0);
  for (auto it = buffer_.begin(); it != buffer_.end(); ++it)
    if (*it == k) {
      buffer_.erase(it);
      return true;
    }
  return false;
}

std::optional<int> Keyboard::peek() {
  if (buffer_.empty()) pull(0);
  if (buffer_.empty()) return std::nullopt;
  return buffer_.front();
}

void Keyboard::set_idle(std::function<void()> fn, double interval_s) {
  idle_ = std::move(fn);
  interval_ = interval_s;
  // Back to the clock's epoch, so that the first wait() normally finds the interval already over.
  last_idle_ = {};
}

int Keyboard::wait() {
  for (;;) {
    if (!buffer_.empty()) return take();
    int timeout = 50;
    if (idle_) {
      auto now = std::chrono::steady_clock::now();
      double since = std::chrono::duration<double>(now - last_idle_).count();
      if (since >= interval_) {
        last_idle_ = now;
        // Copy: the routine may install another one.
        auto fn = idle_;
        fn();
      }
      // How soon the loop comes round for the idle routine: 50 ms for intervals up to 0.05 s, 100
      // ms for longer ones, and a full second without a routine.
      if (interval_ > 0.05) timeout = 100;
    } else {
      timeout = 1000;
    }
    pull(timeout);
  }
}

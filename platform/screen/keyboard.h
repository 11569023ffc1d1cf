// The keyboard: a type-ahead buffer in front of the console, the PUTKBD
// feeder, a non-blocking poll, and the idle routine run while waiting.
#pragma once
#include "platform/screen/console.h"
#include "platform/screen/keys.h"

#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Keyboard {
public:
  static constexpr size_t kBufferKeys = 15;
  static constexpr size_t kPasteMax = 1024; // characters of one paste kept
  static constexpr int kPasteWaitMs = 2000; // longest wait for the next pasted key

  Keyboard(Console& c, const Screen& s) : console_(c), screen_(s) {}

  // Empty the buffer and fill it with the keystrokes that `bytes` describes:
  // a 0 byte introduces an extended key (scan code, then character code);
  // any other byte is a plain character. At most 15 keystrokes are kept.
  void putkbd(std::string_view bytes);

  // A key already typed, without waiting. Mouse events on the way are
  // dropped: they stand for keys only to a screen that waits.
  std::optional<int> poll();
  // The next key without taking it, without waiting; none while a mouse
  // event is next (the keys it stands for are not known before it is taken).
  std::optional<int> peek();
  // Has key k been typed? Looks at what the console has without waiting and
  // takes k out of the type-ahead; every other key stays typed ahead.
  bool take(int k);
  // What a waiting screen makes of a mouse event: the keys it stands for,
  // none when it stands for nothing there.
  using MouseKeys = std::function<std::vector<int>(const key::MouseEvent&)>;
  // Wait for a key, running the idle routine meanwhile. A mouse event turns
  // into the keys `mouse` gives for it, taken as typed before anything typed
  // after it; without `mouse` it is dropped.
  int wait(const MouseKeys& mouse = {});

  // The text of the Paste key taken last: the pasted printable characters
  // (at most kPasteMax), without line ends or control bytes.
  const std::string& paste_text() const { return paste_; }

  // The idle routine: called over and over while waiting for a key, at least
  // `interval_s` seconds apart (0 = without delay). Stays until replaced.
  void set_idle(std::function<void()> fn, double interval_s = 0);

private:
  void pull(int timeout_ms);
  int take();

  Console& console_;
  const Screen& screen_;
  std::deque<int> buffer_;
  std::deque<std::string> pastes_; // the texts of the Paste keys in buffer_, in order
  std::string paste_;
  std::function<void()> idle_;
  double interval_ = 0;
  std::chrono::steady_clock::time_point last_idle_{};
};

// The program's key for a PC scan code (and its character code), as PUTKBD
// keystrokes give them; 0 for scan codes without a key here.
int key_from_scan(int scan, int ch);
// The PUTKBD keystrokes that type `keys`: a character key as its byte (Enter,
// Esc, Backspace and Tab as theirs), any other key as an extended keystroke
// with its scan code from the key table. A key without a scan code cannot be
// typed so and is left out.
std::string keystrokes(std::initializer_list<int> keys);

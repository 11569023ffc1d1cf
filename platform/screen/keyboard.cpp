/*
 * Passes keys from the console or from putkbd() through buffer_ to whoever polls or waits. pull()
 * reads one key, folding a whole paste into a single Paste key whose text goes to pastes_; take()
 * hands out the front key and makes its text the current one. Mouse events sit in the same buffer:
 * poll() drops them, peek() stops at them and wait() turns them into keys.
 */
#include "platform/screen/keyboard.h"

#include "platform/screen/keys.h"

#include <map>

// A character code wins over the scan code; 0 and 0xE0 mark an extended key, looked up by scan
// code. Scan 59 with character 0 gives F1, code 2049.
int key_from_scan(int scan, int ch) {
  if (ch != 0 && ch != 0xE0) return ch == 13 ? key::Enter : ch == 27 ? key::Esc : ch;
  static const std::map<int, int> by_scan = [] {
    std::map<int, int> m;
    for (const key::Def& d : key::table())
      if (d.scan) m.emplace(d.scan, d.code);
    return m;
  }();
  auto it = by_scan.find(scan);
  return it == by_scan.end() ? 0 : it->second;
}

std::string keystrokes(std::initializer_list<int> keys) {
  std::string out;
  for (int k : keys) {
    if (k == key::Enter)
      out += '\r';
    else if (k == key::Esc)
      out += '\x1b';
    else if (k == key::Backspace)
      out += '\b';
    else if (k == key::Tab)
      out += '\t';
    else if (key::is_char(k))
      out += char(k);
    else if (const key::Def* d = key::def(k); d && d->scan)
      out += std::string{'\0', char(d->scan), '\0'};
  }
  return out;
}

// pastes_ is emptied along with buffer_ so that texts and Paste keys stay paired. An extended key
// cut off at the end of the bytes is ignored.
void Keyboard::putkbd(std::string_view bytes) {
  buffer_.clear();
  pastes_.clear();
  for (size_t i = 0; i < bytes.size(); ++i) {
    int k;
    if (bytes[i] == 0) {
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
  // Ends at the mark or after kPasteWaitMs without a key, so a lost mark cannot hang the program.
  // Characters beyond kPasteMax are still read; left alone, they would arrive as typed keys.
  for (;;) {
    auto c = console_.read_key(screen_, kPasteWaitMs);
    if (!c || *c == key::PasteEnd) break;
    if (key::is_printable(*c) && text.size() < kPasteMax) text += char(*c);
  }
  pastes_.push_back(std::move(text));
  buffer_.push_back(key::Paste);
}

int Keyboard::take() {
  // The buffer must not be empty here; callers check first.
  int k = buffer_.front();
  buffer_.pop_front();
  if (k == key::Paste && !pastes_.empty()) {
    paste_ = std::move(pastes_.front());
    pastes_.pop_front();
  }
  return k;
}

std::optional<int> Keyboard::poll() {
  for (;;) {
    if (buffer_.empty()) pull(0);
    if (buffer_.empty()) return std::nullopt;
    if (!key::is_mouse(buffer_.front())) return take();
    buffer_.pop_front();
  }
}

bool Keyboard::take(int k) {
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
  if (buffer_.empty() || key::is_mouse(buffer_.front())) return std::nullopt;
  return buffer_.front();
}

void Keyboard::set_idle(std::function<void()> fn, double interval_s) {
  idle_ = std::move(fn);
  interval_ = interval_s;
  last_idle_ = {};
}

int Keyboard::wait(const MouseKeys& mouse) {
  for (;;) {
    if (!buffer_.empty() && key::is_mouse(buffer_.front())) {
      const key::MouseEvent e = key::mouse_event(buffer_.front());
      buffer_.pop_front();
      if (mouse) {
        const std::vector<int> keys = mouse(e);
        buffer_.insert(buffer_.begin(), keys.begin(), keys.end());
      }
      continue;
    }
    if (!buffer_.empty()) return take();
    int timeout = 50;
    if (idle_) {
      auto now = std::chrono::steady_clock::now();
      double since = std::chrono::duration<double>(now - last_idle_).count();
      if (since >= interval_) {
        // Stamped before the call: the routine may use set_idle(), which resets last_idle_, and
        // stamping afterwards would undo that.
        last_idle_ = now;
        // Copy: the routine may install another one.
        auto fn = idle_;
        fn();
      }
      if (interval_ > 0.05) timeout = 100;
    } else {
      timeout = 1000;
    }
    pull(timeout);
  }
}

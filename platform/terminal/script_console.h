// A console without a terminal: keys come from a script, the screen is read
// back by the caller. Used by the tests and the benchmarks.
#pragma once
#include "platform/screen/console.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Thrown when a procedure waits for a key and the script has none left.
struct ScriptEnd {};

class ScriptConsole : public Console {
public:
  using Probe = std::function<void(const Screen&)>;

  void keys(std::initializer_list<int> ks) {
    for (int k : ks)
      steps_.push_back(Step{k, {}});
  }
  void key(int k) { steps_.push_back(Step{k, {}}); }
  // Type each character of a text as a plain key.
  void type(const std::string& s) {
    for (unsigned char c : s)
      key(c);
  }
  // Run `p` on the screen when the script reaches this point (before the
  // next key is read), once the program waits for a key: a look without
  // waiting finds no key before it.
  void probe(Probe p) { steps_.push_back(Step{0, std::move(p)}); }
  // A probe that does not stop the typing: it runs at the next look at the
  // keyboard, a look without waiting too, and the keys after it stay typed
  // ahead.
  void glance(Probe p) { steps_.push_back(Step{0, std::move(p), false, true}); }
  // The user stops typing here: a look for a key already typed finds none
  // until the program waits for one.
  void pause() { steps_.push_back(Step{0, {}, true}); }

  std::optional<int> read_key(const Screen& s, int timeout_ms) override;
  void beep() override { ++beeps; }

  bool done() const { return steps_.empty(); }
  size_t pending() const { return steps_.size(); }
  // The screen at the moment the script ran out.
  std::optional<Screen> last_screen;
  int beeps = 0;

private:
  struct Step {
    int key;
    Probe probe;
    bool pause = false;
    bool glance = false;
  };
  std::deque<Step> steps_;
};

/*
 * Helpers and the waiting caller draw stretch numbers from one atomic counter, so no stretch is
 * made twice; made_ tells wait() which are finished.
 */
#include "platform/store/stretches.h"

#include <system_error>

namespace store_work {

Stretches::Stretches(int count, unsigned threads, Make make)
    : count_(count), make_(std::move(make)), made_(static_cast<std::size_t>(count), false) {
  try {
    for (unsigned t = 0; t < threads; ++t)
      helpers_.emplace_back([this] {
        while (make_next()) {
        }
      });
  } catch (const std::system_error&) {
    // No thread to be had: the caller makes what it waits for.
  }
}

Stretches::~Stretches() {
  // A helper still finishes the stretch in hand.
  stop_ = true;
  helpers_.clear(); // joined before what they use goes
}

void Stretches::wait(int s) {
  const auto at = static_cast<std::size_t>(s);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (made_[at]) return;
    }
    // Helpers may advance next_ after this test, so the stretch made can be later than s.
    if (next_ <= s && make_next()) continue;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return bool(made_[at]); });
    return;
  }
}

bool Stretches::make_next() {
  if (stop_) return false;
  const int s = next_.fetch_add(1);
  if (s >= count_) return false;
  make_(s);
  {
    // Set under the mutex, so a waiter cannot miss it between its test and its sleep.
    std::lock_guard lock(mutex_);
    made_[static_cast<std::size_t>(s)] = true;
  }
  changed_.notify_all();
  return true;
}

} // namespace store_work

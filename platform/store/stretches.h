// Work cut into stretches that a few helper threads make, in any order,
// while the caller takes them in order: it waits for the stretch it needs,
// or makes it itself when no helper has taken it yet (and when no thread
// can be had at all). Sealing a long run of records this way lets the
// caller store or send the first of them while the rest are sealed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace store_work {

class Stretches {
public:
  using Make = std::function<void(int stretch)>;
  // `count` stretches, each made by `make`, on up to `threads` helpers
  // besides the caller.
  Stretches(int count, unsigned threads, Make make);
  ~Stretches();
  Stretches(const Stretches&) = delete;
  Stretches& operator=(const Stretches&) = delete;

  // Once stretch `s` is made.
  void wait(int s);

private:
  // Makes the next stretch no one has taken: false when there is none.
  bool make_next();

  const int count_;
  const Make make_;
  std::vector<bool> made_;        // under mutex_
  std::atomic<int> next_{0};      // the next stretch to take
  std::atomic<bool> stop_{false}; // the caller has gone on without them
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::jthread> helpers_;
};

} // namespace store_work

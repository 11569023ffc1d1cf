// Another station while the bench's program runs: a process of its own that
// opens its files, says whether it could, then makes one change every 0.1 s
// (far more often than a person does) until the bench stops it, and tells
// how many it made and its longest wait.
#pragma once
#include "measure.h"

#include <algorithm>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

class Station {
public:
  struct Result {
    int changes = 0, slow = 0, failed = 0; // slow: over 0.5 s
    double longest = 0;
  };

  // What the station's process is handed: `work(station)` opens its files,
  // calls opened() and then every_tenth().
  class Work {
  public:
    // Tells the bench whether the files opened; false when it could not be
    // told.
    bool opened(bool ok) const {
      const char c = ok ? 'y' : 'n';
      return write(ready_, &c, 1) == 1;
    }
    // `change(i)` (true when it failed) every 0.1 s, each timed, until the
    // bench stops it; then the result goes to the bench.
    template <class Change> void every_tenth(Change change) const {
      Result res;
      for (int i = 0;; ++i) {
        pollfd p{stop_, POLLIN, 0};
        if (poll(&p, 1, 100) != 0) break; // the bench's program has ended
        const auto t0 = Steady::now();
        const bool failed = change(i);
        const double s = since(t0);
        ++res.changes;
        res.failed += failed;
        res.slow += s > 0.5;
        res.longest = std::max(res.longest, s);
      }
      if (write(answer_, &res, sizeof res) != ssize_t(sizeof res)) return;
    }

  private:
    friend class Station;
    Work(int ready, int stop, int answer) : ready_(ready), stop_(stop), answer_(answer) {}
    int ready_, stop_, answer_;
  };

  // Starts the station and waits until it has opened its files.
  template <class Body> explicit Station(Body body) {
    int ready[2], stop[2], answer[2];
    if (pipe(ready) != 0 || pipe(stop) != 0 || pipe(answer) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(stop[1]);
      close(answer[0]);
      body(Work(ready[1], stop[0], answer[1]));
      _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    close(answer[1]);
    stop_ = stop[1];
    answer_ = answer[0];
    char c = 0;
    ok_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  bool ok() const { return ok_; }
  // Stops the station and takes what it tells.
  Result finish() {
    Result r;
    if (pid_ <= 0) return r;
    close(stop_);
    if (read(answer_, &r, sizeof r) != ssize_t(sizeof r)) r.failed = -1;
    close(answer_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return r;
  }

private:
  pid_t pid_ = -1;
  int stop_ = -1, answer_ = -1;
  bool ok_ = false;
};

} // namespace bench

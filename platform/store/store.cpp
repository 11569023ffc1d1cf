/*
 * Gives the engines the station's name and the time, and a default add_run() that adds records
 * singly.
 */
#include "platform/store/store.h"

#include <ctime>
#include <unistd.h>

const std::string& this_host() {
  static const std::string host = [] {
    char h[256] = {};
    if (gethostname(h, sizeof h - 1) != 0) h[0] = '\0';
    return std::string(h);
  }();
  return host;
}

std::string this_station() { return this_host() + ":" + std::to_string(getpid()); }

int64_t seconds_now(const StoreSettings& s) {
  return s.clock ? seconds_of(s.clock->now()) : static_cast<int64_t>(std::time(nullptr));
}

int RecordStore::add_run(const char* bufs, std::size_t len, int n, int& added, int32_t& recno) {
  added = 0;
  for (; added < n; ++added) {
    int32_t at = 0;
    // On a refusal `added` and `recno` still tell of the records before it; if the first is
    // refused, `recno` stays untouched.
    if (int c = add(bufs + static_cast<std::size_t>(added) * len, 0, at)) return c;
    recno = at;
  }
  return err::None;
}

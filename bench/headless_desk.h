// What the benches that run the recipient list in this process share: a
// console that takes the keys one at a time (nothing ever waits in the
// type-ahead buffer) and notes the time of every wait for a key, so the time
// between two waits is the time spent on the key in between; and the desk
// it runs on, with a recipient file made new and filled as one change.
#pragma once
#include "core/app.h"
#include "data/delivered.h"
#include "data/files.h"
#include "platform/base/clock.h"
#include "platform/platform.h"
#include "platform/screen/console.h"
#include "platform/terminal/script_console.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {
using Steady = std::chrono::steady_clock;

inline double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class TimedConsole : public Console {
public:
  std::vector<int> keys;
  std::vector<Steady::time_point> waits;
  bool note_cpu = false;   // also the process's CPU time at each wait
  std::vector<double> cpu; // ms
  size_t next = 0;

  std::optional<int> read_key(const Screen&, int timeout_ms) override {
    if (timeout_ms == 0) return std::nullopt;
    waits.push_back(Steady::now());
    if (note_cpu) {
      timespec t{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
      cpu.push_back(double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6);
    }
    if (next >= keys.size()) throw ScriptEnd{};
    return keys[next++];
  }
  void beep() override {}
};

// The program in this process on the files of `dir`, or of the database
// `url`, at a fixed time, under the bench's owner password.
struct HeadlessDesk {
  TimedConsole con;
  FixedClock clk{DateTime{2026, 12, 20, 10, 0, 0}};
  Platform pf;
  std::unique_ptr<App> app;

  HeadlessDesk(const std::string& dir, const std::string& url) : pf{con, clk, dir, url} {
    pf.files.set_owner_password("bench-owner-password");
    app = std::make_unique<App>(pf);
    app->db.CTL = delivered_options(0);
  }

  // The recipient file made new and opened; false (said) when it could not
  // be, or when the database already holds it.
  bool new_recipient_file(const char* store, bool database) {
    KeyedFile& f = app->db.fed_to;
    if (database) {
      f.open();
      if (pf.err.code != err::FileNotFound) {
        std::printf("%s: the database must hold no Tagomatic files (%s %s)\n", store, pf.err.text.c_str(),
                    pf.err.detail.c_str());
        return false;
      }
    }
    f.create();
    f.open();
    if (pf.err.failed()) {
      std::printf("%s: %s %s\n", store, pf.err.text.c_str(), pf.err.detail.c_str());
      return false;
    }
    return true;
  }

  // Recipients 1 to `count`, each filled by `each(record, number)`, added as
  // one change; false (said) when one could not be added.
  template <class Each> bool add_recipients(int count, Each each) {
    KeyedFile& f = app->db.fed_to;
    pf.files.begin();
    for (int i = 1; i <= count; ++i) {
      RecRecord r;
      blank(r);
      r.REC_NUM = i;
      each(r, i);
      f.add(&r);
      if (pf.err.failed()) {
        std::printf("add failed: %s\n", pf.err.text.c_str());
        return false;
      }
    }
    pf.files.commit();
    return true;
  }
};

} // namespace bench

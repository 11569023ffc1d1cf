// Time of the recipient list's steps with 100,000 recipients: opening the
// list, a locate after one keystroke, PgDn, PgUp, Ctrl-PgDn, Ctrl-PgUp. The
// list runs headlessly; the console notes the time of every wait for a key,
// so the time between two waits is the time spent on the key in between.
// Run on both stores: SQLite files in a temporary directory, then tables on
// a local PostgreSQL server (the database TAGOMATIC_BENCH_DATABASE names,
// which must hold no Tagomatic files, else a private server of the tests'
// kind, durable: commits wait for the disk).
//
// Measured (RelWithDebInfo, this shared 15-core machine, PostgreSQL 15 on a
// Unix socket, both on the same disk; median / max ms of 26 visits):
//   step          SQLite           PostgreSQL
//   open          0.079 / 0.424    0.172 / 0.897
//   locate        0.092 / 0.133    0.189 / 0.535
//   PgDn          0.075 / 0.110    0.100 / 0.169
//   PgUp          0.055 / 0.125    0.102 / 0.384
//   Ctrl-PgDn     0.053 / 0.113    0.094 / 0.136
//   PgUp at end   0.050 / 0.114    0.092 / 0.127
//   Ctrl-PgUp     0.052 / 0.089    0.083 / 0.104
//   filling 100,000 recipients in one change: SQLite 2.2 s, PostgreSQL 9.8 s
#include "core/app.h"
#include "data/delivered.h"
#include "data/files.h"
#include "labels/recipient_list.h"
#include "platform/base/clock.h"
#include "platform/platform.h"
#include "platform/screen/console.h"
#include "platform/screen/keys.h"
#include "platform/terminal/script_console.h"
#include "platform/text/field.h"
#include "tests/fixtures/pg_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {
using Steady = std::chrono::steady_clock;

// Keys typed one at a time (nothing ever waits in the type-ahead buffer).
class TimedConsole : public Console {
public:
  std::vector<int> keys;
  std::vector<Steady::time_point> waits;
  size_t next = 0;

  std::optional<int> read_key(const Screen&, int timeout_ms) override {
    if (timeout_ms == 0) return std::nullopt;
    waits.push_back(Steady::now());
    if (next >= keys.size()) throw ScriptEnd{};
    return keys[next++];
  }
  void beep() override {}
};

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string word(uint32_t& seed, int len) {
  std::string s;
  for (int i = 0; i < len; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s += char('A' + (seed >> 24) % 26);
  }
  for (size_t i = 1; i < s.size(); ++i)
    s[i] = char(s[i] - 'A' + 'a');
  return s;
}

// Fills a recipient file of 100,000 and times the steps of 26 visits.
int run(const char* store, const std::string& dir, const std::string& url) {
  TimedConsole con;
  FixedClock clk{DateTime{2026, 12, 20, 10, 0, 0}};
  Platform pf{con, clk, dir, url};
  pf.files.set_owner_password("bench-owner-password");
  auto app = std::make_unique<App>(pf);
  app->db.CTL = delivered_options(0);
  KeyedFile& f = app->db.fed_to;
  if (!url.empty()) {
    f.open();
    if (pf.err.code != err::FileNotFound) {
      std::printf("%s: the database must hold no Tagomatic files (%s %s)\n", store, pf.err.text.c_str(),
                  pf.err.detail.c_str());
      return 1;
    }
  }
  f.create();
  f.open();
  if (pf.err.failed()) {
    std::printf("%s: %s %s\n", store, pf.err.text.c_str(), pf.err.detail.c_str());
    return 1;
  }

  constexpr int kRecipients = 100000;
  auto t0 = Steady::now();
  uint32_t seed = 12345;
  pf.files.begin();
  for (int i = 1; i <= kRecipients; ++i) {
    RecRecord r;
    blank(r);
    r.REC_NUM = i;
    pic::put(r.R_NAME, 18, word(seed, 6) + " " + word(seed, 8));
    pic::put(r.R_COMPANY, 25, word(seed, 10) + " Inc");
    f.add(&r);
    if (pf.err.failed()) {
      std::printf("add failed: %s\n", pf.err.text.c_str());
      return 1;
    }
  }
  pf.files.commit();
  std::printf("%s: created %d recipients in %.0f ms (one commit)\n", store, kRecipients,
              ms(Steady::now() - t0));

  // One visit: open, locate by one letter, PgDn, PgUp, Ctrl-PgDn, PgUp, Ctrl-PgUp.
  const char* const steps[] = {"open", "locate", "PgDn", "PgUp", "Ctrl-PgDn", "PgUp at end", "Ctrl-PgUp"};
  constexpr int kSteps = int(std::size(steps));
  constexpr int kVisits = 26;
  std::vector<std::vector<double>> times(kSteps);
  for (int v = 0; v < kVisits; ++v) {
    con.keys = {'a' + v, key::PgDn, key::PgUp, key::CtrlPgDn, key::PgUp, key::CtrlPgUp};
    con.waits.clear();
    con.next = 0;
    auto start = Steady::now();
    try {
      look_recp(*app, "Display Recipients", "", "", 1, [](App&) {});
    } catch (const ScriptEnd&) {
    }
    times[0].push_back(ms(con.waits[0] - start));
    for (int s = 1; s < kSteps; ++s)
      times[size_t(s)].push_back(ms(con.waits[size_t(s)] - con.waits[size_t(s) - 1]));
  }
  std::printf("%-12s %9s %9s   (%s, %d visits)\n", "step", "median ms", "max ms", store, kVisits);
  for (int s = 0; s < kSteps; ++s) {
    std::vector<double>& t = times[size_t(s)];
    std::sort(t.begin(), t.end());
    std::printf("%-12s %9.3f %9.3f\n", steps[s], t[t.size() / 2], t.back());
  }
  return 0;
}

} // namespace

int main() { return pg_test::bench_both_stores(run); }

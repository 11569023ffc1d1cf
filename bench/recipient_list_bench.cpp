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
#include "headless_desk.h"
#include "labels/recipient_list.h"
#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "tests/fixtures/pg_server.h"
#include "words.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
using namespace bench;

// Fills a recipient file of 100,000 and times the steps of 26 visits.
int run(const char* store, const std::string& dir, const std::string& url) {
  HeadlessDesk desk(dir, url);
  if (!desk.new_recipient_file(store, !url.empty())) return 1;

  constexpr int kRecipients = 100000;
  auto t0 = Steady::now();
  uint32_t seed = 12345;
  if (!desk.add_recipients(kRecipients, [&](RecRecord& r, int) {
        pic::put(r.R_NAME, 18, word(seed, 6) + " " + word(seed, 8));
        pic::put(r.R_COMPANY, 25, word(seed, 10) + " Inc");
      }))
    return 1;
  std::printf("%s: created %d recipients in %.0f ms (one commit)\n", store, kRecipients,
              ms(Steady::now() - t0));
  TimedConsole& con = desk.con;
  App& app = *desk.app;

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
      look_recp(app, "Display Recipients", "", "", 1, [](App&) {});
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

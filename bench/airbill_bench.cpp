// Time of one logged airbill printed to a file device: the program's own
// time (CPU) and the wall time, which includes the durable commit of the log
// entry and the advanced airbill number. Run on both stores: SQLite files in
// a temporary directory, then tables on a local PostgreSQL server (the
// database TAGOMATIC_BENCH_DATABASE names, which must hold no Tagomatic
// files, else a private server of the tests' kind, durable: commits wait for
// the disk).
//
// Measured (RelWithDebInfo, this shared 15-core machine, 300 airbills, three
// runs; both stores on the same disk, PostgreSQL 15 on a Unix socket):
//   SQLite      program's own time 0.59 .. 0.72 ms, wall 1.93 .. 2.06 ms an airbill
//   PostgreSQL  program's own time 0.14 .. 0.17 ms, wall 0.63 .. 0.84 ms an airbill
#include "core/app.h"
#include "data/delivered.h"
#include "data/files.h"
#include "labels/labels.h"
#include "platform/terminal/script_console.h"
#include "platform/text/field.h"
#include "tests/fixtures/pg_server.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int run(const char* store, const std::string& dir, const std::string& url, int n) {
  ScriptConsole keys;
  FixedClock clock{DateTime{2026, 12, 20, 9, 0, 0}};
  Platform pf(keys, clock, dir, url);
  pf.files.set_owner_password("bench-owner-password");
  App app(pf);
  DataFiles& db = app.db;
  for (KeyedFile* f : {&db.fed_from, &db.fed_mail, &db.fed_to, &db.fed_ctl, &db.printctl, &db.fed_log}) {
    if (!url.empty()) {
      f->open();
      if (pf.err.code != err::FileNotFound) {
        std::printf("%s: the database must hold no Tagomatic files (%s %s)\n", store, pf.err.text.c_str(),
                    pf.err.detail.c_str());
        return 1;
      }
    }
    f->create();
    f->open();
    if (pf.err.failed()) {
      std::printf("%s: %s %s\n", store, pf.err.text.c_str(), pf.err.detail.c_str());
      return 1;
    }
  }
  db.CTL = delivered_options(today(clock));
  pic::put(db.CTL.DEVICE, 4, "OUT");
  db.fed_ctl.add(&db.CTL);
  blank(db.FED);
  pic::put(db.FED.F_NAME, 25, "Bench Sender");
  db.fed_from.add(&db.FED);
  blank(db.REC);
  db.REC.REC_NUM = 1;
  pic::put(db.REC.R_NAME, 18, "Bench Recipient");
  pic::put(db.REC.PAYMENT, 11, "Sender");
  pic::put(db.REC.SERVICES, 14, "Priority Lette");
  pic::put(db.REC.DELIVERY, 3, "No");
  pic::put(db.REC.LOG_AIRBILLS, 3, "Yes");
  app.SEND_DATE = today(clock);

  FED_LABEL(app); // warm up: key derivation, statements
  const double cpu0 = cpu_ms();
  const auto wall0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    FED_LABEL(app);
  const double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = cpu_ms() - cpu0;
  std::printf("%s: %d logged airbills to a file: program's own time %.3f ms per airbill, wall %.3f ms per "
              "airbill\n",
              store, n, cpu / n, wall / n);
  std::printf("%s: log records %lld, airbill number now %s\n", store,
              static_cast<long long>(db.fed_log.records()), pic::get(db.CTL.AIRBILL, 11).c_str());
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 200;
  return pg_test::bench_both_stores([n](const char* store, const std::string& dir, const std::string& url) {
    return run(store, dir, url, n);
  });
}

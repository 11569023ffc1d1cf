// The log report of 1,000,000 entries to a disk file against a plain scan of
// the same entries in key order through the keyed-file layer; then deleting
// all 100,000 entries of one recipient from the log browser.
#include "core/app.h"
#include "data/files.h"
#include "logs/logs.h"
#include "platform/base/clock.h"
#include "platform/platform.h"
#include "platform/screen/keys.h"
#include "platform/terminal/script_console.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
using Steady = std::chrono::steady_clock;
double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }
} // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int entries = argc > 1 ? std::atoi(argv[1]) : 1000000;
  std::string tmpl = (fs::temp_directory_path() / "tago-logbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;

  ScriptConsole keys;
  FixedClock clock{DateTime{2026, 12, 20, 10, 0, 0}};
  Platform pf(keys, clock, dir.string());
  pf.files.set_owner_password("bench-owner");
  App app(pf);
  DataFiles& db = app.db;
  for (KeyedFile* f : {&db.fed_ctl, &db.fed_log}) {
    f->create();
    f->open();
  }
  blank(db.CTL);
  pic::put(db.CTL.DEVICE, 4, "LPT1");
  db.fed_ctl.add(&db.CTL);
  pf.files.begin();
  for (int i = 0; i < entries; ++i) {
    LogRecord l;
    blank(l);
    l.REC_NUM = i < 100000 ? 7 : 1000 + i % 5000;
    pic::put(l.AIRBILL, 11, pic::pattern_number("###########", i));
    pic::put(l.NAME, 18, "Robin Recipient");
    pic::put(l.COMPANY, 25, "Acme Widgets");
    pic::put(l.DATE, 8, "12/19/26");
    pic::put(l.SERVICE, 14, "Priority Lette");
    pic::put(l.DELIVERY, 70, "Hold No Sat No");
    db.fed_log.add(&l);
  }
  pf.files.commit();

  // A plain scan in key order.
  auto t0 = Steady::now();
  LogRecord l;
  db.fed_log.set(keys::LOG_REC_NUM_KEY);
  long n = 0;
  for (;;) {
    db.fed_log.next(&l);
    if (pf.err.failed()) break;
    ++n;
  }
  const double scan = since(t0);

  // The report of every entry to a disk file: Disk, the name, begin.
  keys.keys({key::Right, key::Right, key::Enter});
  keys.type("REPORT.TXT");
  keys.keys({key::Enter, key::Enter});
  keys.pause();
  app.REPORT_SCOPE = "Menu";
  t0 = Steady::now();
  PRINT_LOG(app);
  const double report = since(t0);

  // Delete all of recipient 7's entries: F9, Y, then Enter on the empty log.
  keys.keys({key::F(9), 'Y', key::Enter});
  db.REC.REC_NUM = 7;
  t0 = Steady::now();
  LOG_MENU(app);
  const double del = since(t0);
  const int64_t left = db.fed_log.records();

  std::printf("entries:            %d (scan read %ld)\n", entries, n);
  std::printf("plain scan:         %.3f s  (%.0f entries/s)\n", scan, n / scan);
  std::printf("report to a file:   %.3f s  (%.0f entries/s, %.2fx the scan), %ju bytes\n", report,
              entries / report, report / scan, static_cast<uintmax_t>(fs::file_size(dir / "REPORT.TXT")));
  std::printf("delete 100,000:     %.3f s  (%lld entries left)\n", del, static_cast<long long>(left));
  fs::remove_all(dir);
  return 0;
}

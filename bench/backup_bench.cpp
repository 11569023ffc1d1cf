// tagomatic backup and tagomatic check as a user runs them, the whole
// process, on a desk set up by tagomatic-setup (its generated owner
// password) holding 100,000 recipients and 1,000,000 log entries. Beside
// each in the same rounds, the sqlite3 shell on the same files: `.backup` of
// each of the seven into a new file, and `PRAGMA integrity_check` of each.
// Then a station that saves a changed recipient and logs an airbill's worth
// of rows every 0.1 s while a backup runs: its longest wait (the backup's
// one view of the files holds their changes back while it reads).
// TAGOMATIC_BENCH_RUNS rounds (3 unless set); the counts of recipients and
// log entries on the command line.
#include "data/files.h"
#include "measure.h"
#include "platform/base/clock.h"
#include "platform/platform.h"
#include "platform/terminal/script_console.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "station.h"
#include "words.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
using namespace bench;

std::string thousands(int64_t n) { return pic::trim(pic::number(n, 20, true)); }

// The desk's recipients and log, each file added as one change.
bool fill(const Desk& desk, int recipients, int entries) {
  ScriptConsole con;
  SystemClock clk;
  Platform pf(con, clk, desk.desk);
  KeyedFile fed_to(pf.files, decl::FED_TO), fed_log(pf.files, decl::FED_LOG);
  fed_to.open();
  fed_log.create();
  fed_log.open();
  if (pf.err.failed()) return false;
  uint32_t seed = 11;
  pf.files.begin();
  for (int i = 1; i <= recipients && !pf.err.failed(); ++i) {
    RecRecord r;
    blank(r);
    r.REC_NUM = i;
    pic::put(r.R_NAME, word(seed, 6) + " " + word(seed, 8));
    pic::put(r.R_COMPANY, word(seed, 10) + ", Inc");
    pic::put(r.R_STREET, std::to_string(i % 9000 + 1) + " " + word(seed, 9) + " St");
    pic::put(r.R_CITY, "Chicago");
    pic::put(r.R_COUNTRY, "USA");
    pic::put(r.PAYMENT, "Credit card");
    pic::put(r.PAYMENT_LINE, std::to_string(4111111111000000 + i));
    pic::put(r.LOG_AIRBILLS, "Yes");
    fed_to.add(&r);
  }
  pf.files.commit();
  pf.files.begin();
  for (int i = 0; i < entries && !pf.err.failed(); ++i) {
    LogRecord l;
    blank(l);
    l.REC_NUM = i % recipients + 1;
    pic::put(l.AIRBILL, pic::pattern_number("###########", 41 + 3 * int64_t(i)));
    pic::put(l.NAME, word(seed, 6) + " " + word(seed, 8));
    pic::put(l.DATE, "12/20/26");
    pic::put(l.PAYMENT, "Credit card");
    pic::put(l.SERVICE, "Priority Overn");
    pic::put(l.FORM, "USA Only");
    fed_log.add(&l);
  }
  pf.files.commit();
  // The options' number above every logged one.
  KeyedFile fed_ctl(pf.files, decl::FED_CTL);
  fed_ctl.open();
  CtlRecord c;
  fed_ctl.hold_get(1, &c);
  pic::put(c.AIRBILL, pic::pattern_number("###########", 41 + 3 * int64_t(entries)));
  fed_ctl.put(&c);
  return !pf.err.failed();
}

// The sqlite3 shell's commands for the seven files of the desk: each
// attached, then `what` of each ("%s" its schema name).
std::string shell_script(const Desk& desk, const std::string& what) {
  std::string s;
  int n = 0;
  for (const FileDecl* d : decl::all())
    if (fs::exists(desk.file(d->name)))
      s += "ATTACH '" + desk.file(d->name) + "' AS f" + std::to_string(++n) + ";\n";
  for (int i = 1; i <= n; ++i) {
    std::string line = what;
    for (size_t at; (at = line.find("%s")) != std::string::npos;)
      line.replace(at, 2, "f" + std::to_string(i));
    s += line + "\n";
  }
  return s;
}

// Another station while a backup runs: every 0.1 s it saves a changed
// recipient (held, rewritten) and adds a log entry with the next airbill
// number, as one change.
void save_and_log(const std::string& dir, const Station::Work& work) {
  ScriptConsole con;
  SystemClock clk;
  Platform pf(con, clk, dir);
  KeyedFile fed_to(pf.files, decl::FED_TO), fed_log(pf.files, decl::FED_LOG);
  fed_to.open();
  fed_log.open();
  if (!work.opened(!pf.err.failed())) return;
  work.every_tenth([&](int i) {
    RecRecord r;
    fed_to.hold_get(1, &r);
    if (!pf.err.failed()) {
      pic::put(r.R_PHONE, std::to_string(i));
      pf.files.begin();
      fed_to.put(&r);
      LogRecord l;
      blank(l);
      l.REC_NUM = 1;
      if (!pf.err.failed()) fed_log.add(&l);
      if (!pf.err.failed())
        pf.files.commit();
      else
        pf.files.rollback();
    }
    const bool failed = pf.err.failed();
    if (failed) fed_to.release();
    return failed;
  });
}

} // namespace

int main(int argc, char** argv) {
  const int recipients = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int entries = argc > 2 ? std::atoi(argv[2]) : 1000000;
  const int rounds = runs(3);
  Desk desk;
  if (!desk.setup()) {
    std::printf("tagomatic-setup failed\n");
    return 1;
  }
  const auto t0 = Steady::now();
  if (!fill(desk, recipients, entries)) {
    std::printf("the desk could not be filled\n");
    return 1;
  }
  int64_t bytes = 0;
  for (const FileDecl* d : decl::all())
    if (fs::exists(desk.file(d->name))) bytes += int64_t(fs::file_size(desk.file(d->name)));
  std::printf("%s recipients, %s log entries: the seven files hold %s (filled in %.1f s)\n",
              thousands(recipients).c_str(), thousands(entries).c_str(), mb(double(bytes)).c_str(),
              since(t0));
  const std::string out = desk.top.file("desk.backup"), copies = desk.top.file("copies");
  const std::string backup_sql = desk.top.file("backup.sql"), check_sql = desk.top.file("check.sql");
  std::ofstream(backup_sql) << shell_script(desk, ".backup %s '" + copies + "/%s.db'");
  std::ofstream(check_sql) << shell_script(desk, "PRAGMA %s.integrity_check;");
  measure({{"cat", desk.file("FED_LOG.DAT"),
            desk.file("FED_TO.DAT")}}); // in the page cache, as in every round after

  Range backup, shell_backup, check, shell_check, backup_size, shell_size;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(copies);
    fs::create_directories(copies);
    const Measured p = measure({{"sqlite3", ":memory:"}, {}, {}, backup_sql});
    int64_t copied = 0;
    for (const auto& e : fs::directory_iterator(copies))
      copied += int64_t(e.file_size());
    shell_backup.add(p.seconds);
    shell_size.add(double(copied));

    fs::remove(out);
    const Measured m = measure({{kTagomatic, "-C", desk.desk, "backup", out}});
    if (m.status != 0) {
      std::printf("tagomatic backup failed (status %d)\n", m.status);
      return 1;
    }
    backup.add(m.seconds);
    backup_size.add(double(fs::file_size(out)));

    const std::string report = desk.top.file("pragma.txt");
    shell_check.add(measure({{"sqlite3", ":memory:"}, {}, {}, check_sql, report}).seconds);
    const Measured c = measure({{kTagomatic, "-C", desk.desk, "check"}});
    if (c.status != 0) {
      std::printf("tagomatic check found problems (status %d)\n", c.status);
      return 1;
    }
    check.add(c.seconds);
  }
  std::printf("rounds: %d; median (range)\n", rounds);
  std::printf("%-28s %-24s %-24s %s\n", "", "tagomatic", "sqlite3", "ratio");
  auto line = [](const char* what, const Range& a, const Range& b, double scale) {
    std::printf("%-28s %-24s %-24s %s\n", what, a.show(scale).c_str(), b.show(scale).c_str(),
                ratio(a, b).c_str());
  };
  line("backup / .backup (s)", backup, shell_backup, 1);
  line("  what it wrote (MB)", backup_size, shell_size, 1e-6);
  line("check / integrity_check (s)", check, shell_check, 1);

  // The backup beside a working station.
  fs::remove(out);
  Station station([&](const Station::Work& work) { save_and_log(desk.desk, work); });
  const Measured m = measure({{kTagomatic, "-C", desk.desk, "backup", out}});
  const Station::Result r = station.finish();
  std::printf("a station beside a backup (%.2f s%s): %d changes (a recipient saved and a log entry added), "
              "longest wait %.3f s, %d over 0.5 s, %d failed\n",
              m.seconds, m.status == 0 && station.ok() ? "" : ", FAILED", r.changes, r.longest, r.slow,
              r.failed);
  return 0;
}

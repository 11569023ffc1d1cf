// Start-up as a user meets it, on a desk set up by tagomatic-setup (its
// generated owner password) holding 1,000 recipients and 10,000 log entries
// (other counts on the command line):
//   in a real terminal (tmux), from the start to the final screen:
//   `tagomatic` to the main screen and `tagomatic view` on a small file to its
//   first screen, both beside `less` on the same small file, with the peak
//   resident memory of each; the log report from the key that begins it to
//   its first screen;
//   the commands that open the data files, whole processes: export
//   recipients beside `sqlite3 -csv` of the same rows from a plain table,
//   export log, import of one row beside `sqlite3 .import` of it;
//   and what one derivation of the file key from the owner password costs
//   (time and memory) in this process, each way: the hash that files keyed
//   by the setup's random secret take, and Argon2id for a chosen password.
// TAGOMATIC_BENCH_RUNS rounds (5 unless set).
#include "data/files.h"
#include "measure.h"
#include "platform/base/clock.h"
#include "platform/platform.h"
#include "platform/secrets/cipher.h"
#include "platform/terminal/script_console.h"
#include "platform/text/csv.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "terminal.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
using namespace bench;

void write_book(const std::string& path, int rows) {
  std::ofstream out(path, std::ios::binary);
  out << csv::row({"R_NAME", "R_COMPANY", "R_CITY", "R_COUNTRY", "R_PHONE", "LOG_AIRBILLS"});
  for (int i = 0; i < rows; ++i)
    out << csv::row({"Recipient " + std::to_string(i), "Company " + std::to_string(i % 977), "Chicago", "USA",
                     std::to_string(3125550000 + i), "Yes"});
}

// The log written as the program writes it (the log file is not enciphered).
bool write_log(const std::string& dir, int entries) {
  ScriptConsole con;
  FixedClock clk{DateTime{2026, 12, 20, 10, 0, 0}};
  Platform pf(con, clk, dir);
  KeyedFile log(pf.files, decl::FED_LOG);
  log.create();
  log.open();
  pf.files.begin();
  for (int i = 1; i <= entries; ++i) {
    LogRecord l;
    blank(l);
    l.REC_NUM = 1 + i % 1000;
    pic::put(l.AIRBILL, 11, pic::pattern_number("###########", i));
    pic::put(l.NAME, 18, "Recipient " + std::to_string(i % 1000));
    pic::put(l.DATE, 8, "12/19/26");
    log.add(&l);
  }
  pf.files.commit();
  return !pf.err.failed();
}

struct Started {
  Range time, peak, now;
};

void note(Started& s, Terminal& t, double seconds) {
  s.time.add(seconds);
  const pid_t pid = t.pid();
  s.peak.add(double(peak_kb(pid)));
  s.now.add(double(status_kb(pid, "VmRSS:")));
}

} // namespace

int main(int argc, char** argv) {
  const int recipients = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int entries = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int rounds = runs(5);
  Desk desk;
  if (!desk.setup()) {
    std::printf("tagomatic-setup failed\n");
    return 1;
  }
  const std::string book = desk.top.file("book.csv"), one = desk.top.file("one.csv");
  write_book(book, recipients);
  write_book(one, 1);
  if (measure({{kTagomatic, "-C", desk.desk, "import", "recipients", book}}).status != 0 ||
      !write_log(desk.desk, entries)) {
    std::printf("the desk could not be filled\n");
    return 1;
  }
  const std::string small = desk.top.file("small.txt");
  {
    std::ofstream out(small);
    for (int i = 1; i <= 10; ++i)
      out << "A small saved report, line " << i << "\n";
  }
  const std::string peer_db = desk.top.file("peer.db"), peer_import = desk.top.file("peer.sql");
  std::ofstream(peer_import) << ".mode csv\n.import '" << one << "' t\n";
  {
    const std::string fill = desk.top.file("fill.sql");
    std::ofstream(fill) << ".mode csv\n.import '" << book << "' t\n";
    measure({{"sqlite3", peer_db}, {}, {}, fill});
  }

  Terminal t;
  if (!t.ready()) {
    std::printf("tmux could not be started\n");
    return 1;
  }
  Started program, view, less;
  Range report, export_recipients, export_log, import_one, peer_export, peer_one;
  Range export_kb, import_kb;
  const std::string cd = "cd '" + desk.desk + "' && exec ";
  for (int round = 0; round < rounds; ++round) {
    note(less, t,
         t.until(
             t.start("exec env -u LESSOPEN -u LESSCLOSE -u LESS less '" + small + "'"),
             [](const std::string& sc) { return has(sc, "line 10") && has(sc, "(END)"); }, 30));
    note(view, t,
         t.until(
             t.start(cd + "'" + kTagomatic + "' view '" + small + "'"),
             [](const std::string& sc) { return has(Terminal::row(sc, 25), "Rows 1-10 "); }, 30));
    note(program, t, t.until(t.start(cd + "'" + kTagomatic + "'"), main_screen, 30));

    // The log report of every entry to the screen.
    t.until(
        t.keys({"Enter"}), [](const std::string& sc) { return has(sc, "Print Log Report (All)"); }, 10);
    t.until(
        t.keys({"Down", "Down", "Down", "Down", "Enter"}),
        [](const std::string& sc) { return has(sc, "Please choose a destination"); }, 10);
    t.until(
        t.keys({"Right", "Enter"}), [](const std::string& sc) { return has(sc, "Name       :CON"); }, 10);
    const double r = t.until(
        t.keys({"Enter"}),
        [](const std::string& sc) {
          return has(sc, "Show transaction log for all recipients") &&
                 has(Terminal::row(sc, 25), "Rows 1-23 ");
        },
        60);
    if (r < 0) {
      std::printf("the log report did not show:\n%s\n", t.screen_seen().c_str());
      return 1;
    }
    report.add(r);
    t.start("exec sleep 100000");

    const Measured e = measure({{kTagomatic, "-C", desk.desk, "export", "recipients"}});
    export_recipients.add(e.seconds);
    export_kb.add(double(e.peak_kb));
    peer_export.add(measure({{"sqlite3", "-csv", peer_db, "SELECT * FROM t"}}).seconds);
    export_log.add(measure({{kTagomatic, "-C", desk.desk, "export", "log"}}).seconds);
    const Measured i = measure({{kTagomatic, "-C", desk.desk, "import", "recipients", one}});
    import_one.add(i.seconds);
    import_kb.add(double(i.peak_kb));
    peer_one.add(measure({{"sqlite3", peer_db}, {}, {}, peer_import}).seconds);
    if (e.status != 0 || i.status != 0) {
      std::printf("export or import failed\n");
      return 1;
    }
  }

  // One derivation of a file key each way: the hash that a desk keyed by
  // the setup's random secret pays in every run above, and Argon2id, which a
  // password a person chose (and every file made before) pays.
  struct Derived {
    Range ms;
    long kb = 0;
  } hashed, stretched;
  for (auto [how, into] : {std::pair{cipher::Derivation::Blake2b, &hashed},
                           std::pair{cipher::Derivation::Argon2id, &stretched}}) {
    const long before = peak_kb(getpid());
    for (int k = 0; k < rounds; ++k) {
      cipher::Key key;
      const auto t0 = bench::Steady::now();
      cipher::derive(how, "a generated password of 24 ch", cipher::random_salt(), key);
      into->ms.add(since(t0));
    }
    into->kb = peak_kb(getpid()) - before;
  }

  std::printf("desk: %d recipients, %d log entries; rounds: %d; times in ms, memory in MB, median (range)\n",
              recipients, entries, rounds);
  std::printf("%-38s %-22s %-32s %s\n", "", "tagomatic", "peer", "ratio");
  auto line = [](const char* what, const Range& ours, const std::string& peer_name, const Range& peer,
                 double scale, int decimals) {
    std::printf("%-38s %-22s %-32s %s\n", what, ours.show(scale, decimals).c_str(),
                peer.empty() ? "" : (peer_name + " " + peer.show(scale, decimals)).c_str(),
                peer.empty() ? "" : ratio(ours, peer).c_str());
  };
  line("start-up to the main screen", program.time, "less", less.time, 1000, 1);
  line("  peak resident memory", program.peak, "less", less.peak, 1.0 / 1024, 1);
  line("  resident at the main screen", program.now, "less", less.now, 1.0 / 1024, 1);
  line("tagomatic view, small file", view.time, "less", less.time, 1000, 1);
  line("  peak resident memory", view.peak, "less", less.peak, 1.0 / 1024, 1);
  line("log report, Enter to its first screen", report, "", {}, 1000, 1);
  line("export recipients", export_recipients, "sqlite3 -csv", peer_export, 1000, 1);
  line("  peak resident memory", export_kb, "", {}, 1.0 / 1024, 1);
  line("export log", export_log, "", {}, 1000, 1);
  line("import of one row", import_one, "sqlite3 .import", peer_one, 1000, 1);
  line("  peak resident memory", import_kb, "", {}, 1.0 / 1024, 1);
  std::printf("one key derivation in this process: BLAKE2b (a random secret's files) %s ms, %.1f MB more "
              "peak memory; Argon2id (a chosen password's) %s ms, %.1f MB more\n",
              hashed.ms.show(1000, 3).c_str(), double(hashed.kb) / 1024, stretched.ms.show(1000, 1).c_str(),
              double(stretched.kb) / 1024);
  return 0;
}

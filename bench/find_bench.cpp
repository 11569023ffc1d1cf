// A find in the recipient list at 100,000 enciphered recipients, first as a
// user meets it: a desk set up by tagomatic-setup (its generated owner
// password) and filled by `tagomatic import recipients FILE.csv`, the real
// program in a real terminal (tmux, 80 x 25), Edit Recipients opened from
// the menus, then F3, a text and Enter, timed from the Enter to the last
// output before the final screen. "not found" is a text no recipient holds
// (the find goes round the whole file, "Not found" on the row); "far down"
// is a text only one recipient holds, the last in the list's order. Beside
// each, in the same rounds: `grep -c -i TEXT` on the same recipients' CSV in
// the clear (the whole process), which is what finding a text in an address
// book file costs a shell user; the ratio, and the goal of 50 ms beside it.
// The program is started afresh for each find (its start-up and the opening
// of the list are not timed). TAGOMATIC_BENCH_RUNS rounds (7 unless set).
// Left out of the terminal part: PostgreSQL, F3 again, the printing lists.
//
// Then the in-process figures: the list run headlessly in this process; the
// console notes the time of every wait for a key, so the time between two
// waits is the time spent on the key in between ("F3 again" finds the next
// of a text many hold). Run on both stores: SQLite files in a temporary
// directory, then tables on a local PostgreSQL server (the database
// TAGOMATIC_BENCH_DATABASE names, which must hold no Tagomatic files, else a
// private server of the tests' kind). They leave out the terminal, the
// screen's output and the process.
//
// In the terminal, measured (Release, this shared 15-core machine; each
// run's median of 7 rounds, ms, and the ratio's median; load over a minute):
//   find         load 8-19, three runs        load 16-37, three runs
//                tagomatic  grep -c -i ratio  tagomatic   grep -c -i ratio
//   not found    56, 49, 62  14, 14, 14  4.4x 92, 120, 142  16, 14, 15  9.6x
//   far down     61, 47, 57   9,  9, 11  5.7x 99, 157, 174  11, 12, 11 13.6x
// The find's own time is most of it: the terminal adds 3 to 16 ms to
// the in-process figures of the same runs (SQLite 42 to 53 ms at load 8 to 19).
//
// In-process, measured (Release, this shared 15-core machine, PostgreSQL 15 on a Unix
// socket; the median over three runs of each run's median of 15 finds, ms,
// and the range of those medians; the old find, reading the file on one
// connection, run in turn with it):
//   find         SQLite, load 9      old          PostgreSQL, load 8-10  old
//   not found    54 (50-73)          65 (65-79)   90 (75-105)            188 (141-467)
//   the last     56 (52-58)          75 (66-80)   90 (73-109)            187 (142-464)
//   F3 again     54 (46-59)          75 (72-85)   88 (78-98)             207 (145-413)
// At a load of 2 to 3 (each run's median; the bench's own server):
//   find         SQLite       old        PostgreSQL   old
//   not found    27, 29       40         38, 40       103
//   the last     26, 26       51         36, 41       100
//   F3 again     26, 27       53         39, 39       102
// CPU of all threads: 160 to 220 ms a find on either store, about half of
// it opening (deciphering) the records. The file is read in up to four
// parts at once; more parts made it slower here.
#include "headless_desk.h"
#include "labels/recipient_list.h"
#include "measure.h"
#include "platform/screen/keys.h"
#include "platform/text/csv.h"
#include "platform/text/field.h"
#include "terminal.h"
#include "tests/fixtures/pg_server.h"
#include "words.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
using bench::has;
using bench::main_screen;
using bench::ms;
using bench::Steady;
using bench::word;

constexpr int kRecipients = 100000;
constexpr const char* kNowhere = "qqxqq";   // no recipient holds it
constexpr const char* kFarDown = "zyzzyva"; // only the last in name order

// The recipients of both parts, the same in each: the one in the middle of
// the file is the last in name order and holds "Zyzzyva"; every tenth lives
// in Springfield.
struct Recipient {
  std::string name, company, street, city, phone;
};
struct Recipients {
  uint32_t seed = 12345;
  int i = 0;
  Recipient next() {
    ++i;
    Recipient r;
    r.name = i == kRecipients / 2 ? "Zzzzzzz Zyzzyva" : word(seed, 6) + " " + word(seed, 8);
    r.company = word(seed, 10) + " Inc";
    r.street = std::to_string(i) + " " + word(seed, 7) + " Street";
    r.city = i % 10 == 0 ? "Springfield" : word(seed, 9);
    r.phone = "555-" + std::to_string(1000000 + i);
    return r;
  }
};

// F3, the text, Enter.
std::vector<int> finding(const std::string& text) {
  std::vector<int> keys{key::F(3)};
  keys.insert(keys.end(), text.begin(), text.end());
  keys.push_back(key::Enter);
  return keys;
}

// Fills a recipient file of 100,000 in this process and times each kind of
// find on the list run headlessly.
int in_process(const char* store, const std::string& dir, const std::string& url) {
  bench::HeadlessDesk desk(dir, url);
  desk.con.note_cpu = true;
  if (!desk.new_recipient_file(store, !url.empty())) return 1;

  auto t0 = Steady::now();
  Recipients gen;
  if (!desk.add_recipients(kRecipients, [&](RecRecord& r, int) {
        const Recipient g = gen.next();
        pic::put(r.R_NAME, g.name);
        pic::put(r.R_COMPANY, g.company);
        pic::put(r.R_STREET, g.street);
        pic::put(r.R_CITY, g.city);
        pic::put(r.R_PHONE, g.phone);
      }))
    return 1;
  std::printf("%s: created %d enciphered recipients in %.0f ms (one commit)\n", store, kRecipients,
              ms(Steady::now() - t0));
  bench::TimedConsole& con = desk.con;
  App& app = *desk.app;

  const struct {
    const char* name;
    std::vector<int> keys; // the find is the last key
  } kinds[] = {
      {"not found", finding(kNowhere)},
      {"the last", finding(kFarDown)},
      {"F3 again",
       [] {
         std::vector<int> k = finding("springfield");
         k.push_back(key::F(3));
         return k;
       }()},
  };
  constexpr int kRuns = 15;
  std::printf("%-12s %9s %9s %9s   (%s, %d finds; CPU: of every thread)\n", "find", "median ms", "max ms",
              "CPU ms", store, kRuns);
  for (const auto& kind : kinds) {
    std::vector<double> t, cpu;
    for (int run = 0; run < kRuns; ++run) {
      con.keys = kind.keys;
      con.waits.clear();
      con.cpu.clear();
      con.next = 0;
      try {
        look_recp(app, "Display Recipients", "", "", 1, [](App&) {});
      } catch (const ScriptEnd&) {
      }
      const size_t n = con.waits.size();
      t.push_back(ms(con.waits[n - 1] - con.waits[n - 2]));
      cpu.push_back(con.cpu[n - 1] - con.cpu[n - 2]);
    }
    std::sort(t.begin(), t.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-12s %9.3f %9.3f %9.3f\n", kind.name, t[t.size() / 2], t.back(), cpu[cpu.size() / 2]);
  }
  return 0;
}

// ---- in the real terminal ----

// The find's row (the locate row) of the recipient list.
std::string find_row(const std::string& sc) { return bench::Terminal::row(sc, 7); }

// Whether the list's rows show `text`.
bool in_list(const std::string& sc, const std::string& text) {
  for (int row = 9; row < 9 + 12; ++row)
    if (has(bench::Terminal::row(sc, row), text)) return true;
  return false;
}

// The recipients as an address book file in the clear, the import's input.
void write_book(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << csv::row({"R_NAME", "R_COMPANY", "R_STREET", "R_CITY", "R_COUNTRY", "R_PHONE"});
  Recipients gen;
  for (int i = 1; i <= kRecipients; ++i) {
    const Recipient r = gen.next();
    out << csv::row({r.name, r.company, r.street, r.city, "USA", r.phone});
  }
}

// One find as a user makes it in a fresh program: the main screen, Edit
// Recipients from the menus, F3, the text, Enter. The time from the Enter to
// the last output before `done`, in seconds; -1 when a screen did not come.
double find_in_terminal(bench::Terminal& t, const std::string& desk, const std::string& text,
                        const std::function<bool(const std::string&)>& done) {
  auto failed = [&](const char* what) {
    std::printf("%s did not come:\n%s\n", what, t.screen_seen().c_str());
    return -1.0;
  };
  if (t.until(t.start("cd '" + desk + "' && exec '" + kTagomatic + "'"), main_screen, 30) < 0)
    return failed("the main screen");
  if (t.until(
          t.keys({"Enter"}), [](const std::string& sc) { return has(sc, "Edit Recipients List"); }, 10) < 0)
    return failed("the menu");
  if (t.until(
          t.keys({"Down", "Down", "Enter"}),
          [](const std::string& sc) {
            return has(sc, "Sort by:") && has(bench::Terminal::row(sc, 9), "Inc");
          },
          30) < 0)
    return failed("the recipient list");
  if (t.until(
          t.keys({"F3"}), [](const std::string& sc) { return has(find_row(sc), "Find   :"); }, 10) < 0)
    return failed("the find's question");
  t.keys({text}, true);
  if (t.until(
          Steady::now(), [&](const std::string& sc) { return has(find_row(sc), text); }, 10) < 0)
    return failed("the text typed");
  const double s = t.until(t.keys({"Enter"}), done, 60);
  if (s < 0) return failed("the find's answer");
  return s;
}

// The load average of the last minute, 5 and 15 minutes.
std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The finds in the terminal beside grep -c -i on the CSV, round by round.
int in_terminal() {
  const int rounds = bench::runs(7);
  bench::Desk desk;
  if (!desk.setup()) {
    std::printf("tagomatic-setup failed\n");
    return 1;
  }
  const std::string book = desk.top.file("book.csv");
  write_book(book);
  const bench::Measured im = bench::measure({{kTagomatic, "-C", desk.desk, "import", "recipients", book}});
  if (im.status != 0) {
    std::printf("tagomatic import failed (status %d)\n", im.status);
    return 1;
  }
  const double import_s = im.seconds;
  // Both texts as the peer counts them: none, and one.
  const std::string counted = desk.top.file("count.txt");
  const std::vector<std::string> env{"LC_ALL=C.UTF-8"};
  for (auto [text, want] : {std::pair{kNowhere, "0"}, std::pair{kFarDown, "1"}}) {
    bench::Launch l{{"grep", "-c", "-i", text, book}, {}, env};
    l.out = counted;
    bench::measure(l);
    std::ifstream in(counted);
    std::string n;
    in >> n;
    if (n != want) {
      std::printf("grep -c -i %s: %s recipients hold it, not %s\n", text, n.c_str(), want);
      return 1;
    }
  }
  bench::Terminal t;
  if (!t.ready()) {
    std::printf("tmux could not be started\n");
    return 1;
  }

  struct Kind {
    const char* name;
    const char* text;
    std::function<bool(const std::string&)> done;
    bench::Range ours, peer;
  } kinds[] = {
      {"not found", kNowhere, [](const std::string& sc) { return has(find_row(sc), "Not found"); }, {}, {}},
      // The last page, the bar on it; the row has no note.
      {"far down",
       kFarDown,
       [](const std::string& sc) {
         return in_list(sc, "Zzzzzzz Zyzzyva") && !has(find_row(sc), "Not found");
       },
       {},
       {}},
  };
  for (int round = 0; round < rounds; ++round)
    for (Kind& k : kinds) {
      k.peer.add(bench::measure({{"grep", "-c", "-i", k.text, book}, {}, env}).seconds);
      const double s = find_in_terminal(t, desk.desk, k.text, k.done);
      if (s < 0) return 1;
      k.ours.add(s);
    }
  t.start("exec sleep 100000");

  std::printf("In the terminal (tmux 80 x 25), from the Enter to the final screen: %d recipients imported "
              "by tagomatic import (%.1f s) from a CSV of %s; peer: grep -c -i on that CSV; rounds: %d; ms, "
              "median (range); %d cores, load %s\n",
              kRecipients, import_s, bench::mb(double(fs::file_size(book))).c_str(), rounds,
              int(std::thread::hardware_concurrency()), load().c_str());
  std::printf("%-12s %-22s %-22s %-22s %s\n", "find", "tagomatic", "grep -c -i", "ratio",
              "goal: under 50 ms");
  for (const Kind& k : kinds)
    std::printf("%-12s %-22s %-22s %-22s %s\n", k.name, k.ours.show(1000, 1).c_str(),
                k.peer.show(1000, 1).c_str(), bench::ratio(k.ours, k.peer).c_str(),
                k.ours.median() < 0.050 ? "met" : "not met");
  return 0;
}
} // namespace

int main() {
  // The terminal part's desk sets its own temporary directory and settings
  // for the programs it starts; the in-process part uses the caller's.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string caller_tmpdir = tmpdir ? tmpdir : "";
  int status = in_terminal();
  if (caller_tmpdir.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", caller_tmpdir.c_str(), 1);
  std::printf("\nIn-process (the list run headlessly in this process; no terminal, no process), ms:\n");
  return status | pg_test::bench_both_stores(in_process);
}

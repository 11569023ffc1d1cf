// Time of a find in the recipient list with 100,000 enciphered recipients:
// F3, a text, Enter, until the list waits for a key again. "not found" is a
// text no recipient holds, so the find goes round the whole file; "the last"
// is a text only the last recipient in the list's order holds; "F3 again"
// finds the next of a text many hold. The list runs headlessly; the console
// notes the time of every wait for a key, so the time between two waits is
// the time spent on the key in between. Run on both stores: SQLite files in
// a temporary directory, then tables on a local PostgreSQL server (the
// database TAGOMATIC_BENCH_DATABASE names, which must hold no Tagomatic
// files, else a private server of the tests' kind).
//
// Measured (Release, this shared 15-core machine, PostgreSQL 15 on a Unix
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

// F3, the text, Enter.
std::vector<int> finding(const std::string& text) {
  std::vector<int> keys{key::F(3)};
  keys.insert(keys.end(), text.begin(), text.end());
  keys.push_back(key::Enter);
  return keys;
}

// Fills a recipient file of 100,000 and times each kind of find.
int run(const char* store, const std::string& dir, const std::string& url) {
  HeadlessDesk desk(dir, url);
  desk.con.note_cpu = true;
  if (!desk.new_recipient_file(store, !url.empty())) return 1;

  constexpr int kRecipients = 100000;
  auto t0 = Steady::now();
  uint32_t seed = 12345;
  if (!desk.add_recipients(kRecipients, [&](RecRecord& r, int i) {
        // The last in name order holds "Zyzzyva"; every tenth lives in Springfield.
        pic::put(r.R_NAME, i == kRecipients / 2 ? "Zzzzzzz Zyzzyva" : word(seed, 6) + " " + word(seed, 8));
        pic::put(r.R_COMPANY, word(seed, 10) + " Inc");
        pic::put(r.R_STREET, std::to_string(i) + " " + word(seed, 7) + " Street");
        pic::put(r.R_CITY, i % 10 == 0 ? "Springfield" : word(seed, 9));
        pic::put(r.R_PHONE, "555-" + std::to_string(1000000 + i));
      }))
    return 1;
  std::printf("%s: created %d enciphered recipients in %.0f ms (one commit)\n", store, kRecipients,
              ms(Steady::now() - t0));
  TimedConsole& con = desk.con;
  App& app = *desk.app;

  const struct {
    const char* name;
    std::vector<int> keys; // the find is the last key
  } kinds[] = {
      {"not found", finding("qqxqq")},
      {"the last", finding("zyzzyva")},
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

} // namespace

int main() { return pg_test::bench_both_stores(run); }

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
#include <ctime>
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
  std::vector<double> cpu; // the process's CPU time at each wait, ms
  size_t next = 0;

  std::optional<int> read_key(const Screen&, int timeout_ms) override {
    if (timeout_ms == 0) return std::nullopt;
    waits.push_back(Steady::now());
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    cpu.push_back(double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6);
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

// F3, the text, Enter.
std::vector<int> finding(const std::string& text) {
  std::vector<int> keys{key::F(3)};
  keys.insert(keys.end(), text.begin(), text.end());
  keys.push_back(key::Enter);
  return keys;
}

// Fills a recipient file of 100,000 and times each kind of find.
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
    // The last in name order holds "Zyzzyva"; every tenth lives in Springfield.
    pic::put(r.R_NAME, i == kRecipients / 2 ? "Zzzzzzz Zyzzyva" : word(seed, 6) + " " + word(seed, 8));
    pic::put(r.R_COMPANY, word(seed, 10) + " Inc");
    pic::put(r.R_STREET, std::to_string(i) + " " + word(seed, 7) + " Street");
    pic::put(r.R_CITY, i % 10 == 0 ? "Springfield" : word(seed, 9));
    pic::put(r.R_PHONE, "555-" + std::to_string(1000000 + i));
    f.add(&r);
    if (pf.err.failed()) {
      std::printf("add failed: %s\n", pf.err.text.c_str());
      return 1;
    }
  }
  pf.files.commit();
  std::printf("%s: created %d enciphered recipients in %.0f ms (one commit)\n", store, kRecipients,
              ms(Steady::now() - t0));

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
        look_recp(*app, "Display Recipients", "", "", 1, [](App&) {});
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

int main() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "tago-findbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  int status = run("SQLite", dir.string(), "");
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directory(dir, ec);

  std::unique_ptr<pg_test::Server> server;
  std::string why;
  const std::string url = pg_test::bench_database(server, why);
  if (url.empty()) {
    std::printf("PostgreSQL: %s\n", why.c_str());
    return status;
  }
  status |= run("PostgreSQL", dir.string(), url);
  fs::remove_all(dir, ec);
  return status;
}

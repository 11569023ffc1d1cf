// The busy desk: 1, 2 and 4 stations (a process each, as on a desk) printing
// logged airbills to a file device at once, as fast as they can, on SQLite
// files in one directory and then on one PostgreSQL database (a private
// durable server of the tests' kind: commits wait for the disk). Each
// station prints for the same few seconds from a common start; the figures:
// the airbills a second of all stations together, the slowest airbill's
// wait and the median one, each station's own time (CPU) per airbill. Then
// the log is read back: every airbill number distinct, one entry for every
// airbill printed, and the options' airbill number past all of them.
// Usage: bench_airbill_bench [seconds a round [sqlite|postgresql] [stations...]]
// (3 s, both stores, 1 2 4 stations unless given);
// TAGOMATIC_BENCH_RUNS rounds (3 unless set).
#include "core/app.h"
#include "data/delivered.h"
#include "data/files.h"
#include "fixtures/pg_server.h"
#include "labels/labels.h"
#include "measure.h"
#include "platform/screen/keys.h"
#include "platform/terminal/script_console.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
using namespace bench;

constexpr const char* kPassword = "bench-owner-password";

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A station's program on the desk's files (or database): its keys, clock,
// platform and App, under the bench's owner password.
struct Program {
  ScriptConsole keys;
  SystemClock clock;
  Platform pf;
  App app;

  Program(const std::string& dir, const std::string& url) : pf(keys, clock, dir, url), app(unlocked(pf)) {}
  static Platform& unlocked(Platform& pf) {
    pf.files.set_owner_password(kPassword);
    return pf;
  }
};

// The desk's files, empty but for the options, the sender and one logged
// recipient, made before any station starts. False (said) on failure.
bool make_files(const std::string& dir, const std::string& url) {
  Program p(dir, url);
  Platform& pf = p.pf;
  DataFiles& db = p.app.db;
  for (KeyedFile* f : {&db.fed_from, &db.fed_mail, &db.fed_to, &db.fed_ctl, &db.printctl, &db.fed_log}) {
    f->create();
    f->open();
    if (pf.err.failed()) {
      std::printf("%s: %s %s\n", f->decl().name, pf.err.text.c_str(), pf.err.detail.c_str());
      return false;
    }
  }
  db.CTL = delivered_options(today(p.clock));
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
  db.fed_to.add(&db.REC);
  return !pf.err.failed();
}

// What a station tells when its time is up.
struct Summary {
  int airbills = 0;
  int failed = 0; // a stop box shown
  double cpu = 0; // its own time while printing
};
struct Told {
  Summary sum;
  std::vector<double> waits;
};

// One station: its files opened and one airbill printed first (key
// derivation, statements), then airbills until `seconds` after the start
// signal.
void station(const std::string& dir, const std::string& url, double seconds, int ready, int go, int answer) {
  Program p(dir, url);
  Platform& pf = p.pf;
  App& app = p.app;
  DataFiles& db = app.db;
  for (KeyedFile* f : {&db.fed_from, &db.fed_mail, &db.fed_to, &db.fed_ctl, &db.printctl, &db.fed_log})
    f->open();
  db.fed_ctl.get(1, &db.CTL);
  db.fed_to.get(1, &db.REC);
  app.SEND_DATE = today(p.clock);
  Told told;
  try {
    FED_LABEL(app);
  } catch (const ScriptEnd&) {
    told.sum.failed = 1;
  }
  char c = pf.err.failed() || told.sum.failed ? 'n' : 'y';
  if (write(ready, &c, 1) != 1 || read(go, &c, 1) != 1) _exit(1);
  const double cpu0 = cpu_seconds();
  const auto end =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  while (Steady::now() < end && !told.sum.failed) {
    const auto t0 = Steady::now();
    try {
      FED_LABEL(app);
    } catch (const ScriptEnd&) {
      ++told.sum.failed; // a stop box: said on the screen, waited for a key
      break;
    }
    told.waits.push_back(since(t0));
    ++told.sum.airbills;
  }
  told.sum.cpu = cpu_seconds() - cpu0;
  const int n = int(told.waits.size());
  if (write(answer, &told.sum, sizeof told.sum) < 0 || write(answer, &n, sizeof n) < 0 ||
      write(answer, told.waits.data(), sizeof(double) * size_t(n)) < 0)
    _exit(1);
  _exit(0);
}

bool read_all(int fd, void* p, size_t n) {
  auto* b = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t got = read(fd, b, n);
    if (got <= 0) return false;
    b += got;
    n -= size_t(got);
  }
  return true;
}

// One round: `n` stations for `seconds`; what they told, or false.
bool round_of(const std::string& dir, const std::string& url, int n, double seconds,
              std::vector<Told>& told) {
  int go[2];
  if (pipe(go) != 0) return false;
  std::vector<pid_t> pids;
  std::vector<int> answers, readies;
  for (int i = 0; i < n; ++i) {
    int ready[2], answer[2];
    if (pipe(ready) != 0 || pipe(answer) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      close(ready[0]);
      close(answer[0]);
      station(dir, url, seconds, ready[1], go[0], answer[1]);
    }
    close(ready[1]);
    close(answer[1]);
    pids.push_back(pid);
    readies.push_back(ready[0]);
    answers.push_back(answer[0]);
  }
  close(go[0]);
  bool ok = true;
  for (int fd : readies) {
    char c = 0;
    ok = ok && read(fd, &c, 1) == 1 && c == 'y';
    close(fd);
  }
  if (ok && write(go[1], std::string(size_t(n), 'g').data(), size_t(n)) != n) ok = false;
  close(go[1]);
  for (int i = 0; i < n; ++i) {
    Told t;
    int count = 0;
    if (read_all(answers[size_t(i)], &t.sum, sizeof t.sum) &&
        read_all(answers[size_t(i)], &count, sizeof count)) {
      t.waits.resize(size_t(count));
      read_all(answers[size_t(i)], t.waits.data(), sizeof(double) * size_t(count));
      told.push_back(t);
    } else {
      ok = false;
    }
    close(answers[size_t(i)]);
    waitpid(pids[size_t(i)], nullptr, 0);
  }
  return ok;
}

// The log read back: entries, distinct airbill numbers, and the options'
// next airbill number.
struct Log {
  int64_t entries = 0;
  size_t distinct = 0;
  int64_t next_airbill = 0, increment = 1;
};

Log read_log(const std::string& dir, const std::string& url) {
  Program p(dir, url);
  Platform& pf = p.pf;
  App& app = p.app;
  Log log;
  app.db.fed_log.open();
  app.db.fed_ctl.open();
  std::set<std::string> numbers;
  LogRecord l;
  app.db.fed_log.set(keys::LOG_REC_NUM_KEY);
  for (;;) {
    app.db.fed_log.next(&l);
    if (pf.err.failed()) break;
    ++log.entries;
    numbers.insert(pic::get(l.AIRBILL, 11));
  }
  log.distinct = numbers.size();
  CtlRecord c;
  app.db.fed_ctl.get(1, &c);
  log.next_airbill = std::atoll(pic::get(c.AIRBILL, 11).c_str());
  log.increment = c.INCREMENT;
  return log;
}

struct Row {
  Range rate, slowest, median, cpu;
  int failed = 0;
  bool distinct = true;
  int64_t entries = 0;
};

// Every count of stations on one store; `fresh` makes empty files and gives
// their directory and database.
void desk(const char* store, const std::function<bool(std::string&, std::string&)>& fresh, int rounds,
          double seconds, const std::vector<int>& counts) {
  std::vector<Row> rows(counts.size());
  for (int round = 0; round < rounds; ++round)
    for (size_t c = 0; c < counts.size(); ++c) {
      std::string dir, url;
      if (!fresh(dir, url) || !make_files(dir, url)) return;
      const Log before = read_log(dir, url);
      std::vector<Told> told;
      if (!round_of(dir, url, counts[c], seconds, told)) {
        std::printf("%s: a station could not start or answer\n", store);
        return;
      }
      Row& r = rows[c];
      Range waits;
      int airbills = 0;
      double cpu = 0;
      for (const Told& t : told) {
        airbills += t.sum.airbills;
        cpu += t.sum.cpu;
        r.failed += t.sum.failed;
        for (double w : t.waits)
          waits.add(w);
      }
      r.rate.add(airbills / seconds);
      r.slowest.add(waits.hi());
      r.median.add(waits.median());
      r.cpu.add(airbills ? cpu / airbills : 0);
      const Log log = read_log(dir, url);
      const int64_t printed = airbills + counts[c]; // and each station's first
      r.entries += log.entries;
      r.distinct = r.distinct && log.entries == printed && int64_t(log.distinct) == printed &&
                   log.next_airbill == before.next_airbill + printed * before.increment;
    }
  std::printf("%s, %.0f s a round, rounds: %d; median (range)\n", store, seconds, rounds);
  std::printf("%-9s %-24s %-26s %-22s %-22s %s\n", "stations", "airbills/s, all", "slowest airbill (ms)",
              "median airbill (ms)", "CPU per airbill (ms)", "log read back");
  for (size_t c = 0; c < counts.size(); ++c) {
    const Row& r = rows[c];
    std::printf("%-9d %-24s %-26s %-22s %-22s %s%s\n", counts[c], r.rate.show(1, 0).c_str(),
                r.slowest.show(1000, 1).c_str(), r.median.show(1000, 2).c_str(), r.cpu.show(1000, 2).c_str(),
                r.distinct ? "every number distinct, none missing" : "NUMBERS TWICE OR MISSING",
                r.failed ? (", " + std::to_string(r.failed) + " stop boxes").c_str() : "");
  }
  if (counts.size() > 1)
    std::printf("%d stations / %d, airbills/s: %s\n", counts.back(), counts.front(),
                ratio(rows.back().rate, rows.front().rate).c_str());
  std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3;
  std::vector<int> counts;
  bool sqlite = false, postgresql = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    sqlite = sqlite || a == "sqlite";
    postgresql = postgresql || a == "postgresql";
    if (std::atoi(a.c_str()) > 0) counts.push_back(std::atoi(a.c_str()));
  }
  if (counts.empty()) counts = {1, 2, 4};
  if (!sqlite && !postgresql) sqlite = postgresql = true;
  const int rounds = runs(3);
  // The server's place is made before the desk's temporary directory, which
  // the server's user (nobody, under root) may not enter.
  std::unique_ptr<pg_test::Server> server;
  if (postgresql) server = std::make_unique<pg_test::Server>(true);
  Desk place;
  int n = 0;
  if (sqlite)
    desk(
        "SQLite",
        [&](std::string& dir, std::string& url) {
          dir = place.top.file("sqlite-" + std::to_string(++n));
          url.clear();
          return fs::create_directory(dir);
        },
        rounds, seconds, counts);
  if (!postgresql) return 0;
  if (!server->up()) {
    std::printf("PostgreSQL: %s\n", server->why().c_str());
    return 0;
  }
  desk(
      "PostgreSQL",
      [&](std::string& dir, std::string& url) {
        dir = place.top.file("pg-" + std::to_string(++n));
        url = server->new_database();
        ErrorState e;
        FileService s(e, dir, url);
        s.prepare();
        if (e.failed()) std::printf("PostgreSQL: %s %s\n", e.text.c_str(), e.detail.c_str());
        return fs::create_directory(dir) && !e.failed();
      },
      rounds, seconds, counts);
  return 0;
}

// Time of the recipient import: 100,000 rows checked (a dry run) and
// imported into an empty recipient file; the difference is the store pass,
// during which other stations wait to write. Then a file with a 2 GB line
// (sparse, so it takes no disk) streamed through the check, with the peak
// memory it took.
#include "data/files.h"
#include "platform/base/clock.h"
#include "platform/platform.h"
#include "platform/terminal/script_console.h"
#include "platform/text/csv.h"
#include "platform/text/field.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string word(uint32_t& seed, int len) {
  std::string s;
  for (int i = 0; i < len; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s += char((i ? 'a' : 'A') + (seed >> 24) % 26);
  }
  return s;
}

struct Desk {
  fs::path dir;
  ScriptConsole con;
  FixedClock clk{DateTime{2026, 12, 20, 10, 0, 0}};
  std::unique_ptr<Platform> pf;
  std::unique_ptr<KeyedFile> fed_to;

  // A fresh recipient file, or (`fresh` false) the one there.
  explicit Desk(const fs::path& d, bool fresh = true) : dir(d) {
    if (fresh) fs::remove(dir / "FED_TO.DAT");
    pf = std::make_unique<Platform>(con, clk, dir.string());
    pf->files.set_owner_password("bench-owner-password");
    fed_to = std::make_unique<KeyedFile>(pf->files, decl::FED_TO);
    if (fresh) fed_to->create();
    fed_to->open();
  }
  ImportResult run(const std::string& path, bool dry) {
    return import_recipients(pf->files, *fed_to, path, ImportOptions{dry});
  }
};
} // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "tago-importbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;

  constexpr int kRows = 100000;
  const std::string csv_path = (dir / "book.csv").string();
  {
    std::ofstream out(csv_path, std::ios::binary);
    out << csv::row({"R_NAME", "R_PHONE", "R_COMPANY", "R_DEPT", "R_STREET", "R_CITY", "R_COUNTRY", "R_STATE",
                     "R_ZIP", "PAYMENT", "PAYMENT_LINE", "INTERNAL_BIL", "SERVICES", "DELIVERY",
                     "LOG_AIRBILLS"});
    uint32_t seed = 7;
    for (int i = 0; i < kRows; ++i)
      out << csv::row({word(seed, 6) + " " + word(seed, 8), std::to_string(3125550000 + i),
                       word(seed, 10) + ", Inc", "Rcv",
                       std::to_string(i % 9000 + 1) + " " + word(seed, 9) + " St", "Chicago", "USA", "il",
                       std::to_string(606010000 + i), "Third party", "ACCT-" + std::to_string(i),
                       "REF " + word(seed, 5), "Priority Letter", i % 2 ? "Yes" : "None", "Yes"});
  }
  std::printf("%d rows, %.1f MB\n", kRows, double(fs::file_size(csv_path)) / 1e6);

  std::vector<double> check, total;
  for (int round = 0; round < 3; ++round) {
    Desk d(dir);
    auto t0 = Steady::now();
    ImportResult dry = d.run(csv_path, true);
    auto t1 = Steady::now();
    ImportResult r = d.run(csv_path, false);
    auto t2 = Steady::now();
    if (!dry.ok() || !r.ok() || r.stored != kRows) {
      std::printf("import failed: %s\n", r.failure.c_str());
      return 1;
    }
    check.push_back(ms(t1 - t0));
    total.push_back(ms(t2 - t1));
  }
  std::sort(check.begin(), check.end());
  std::sort(total.begin(), total.end());
  std::printf("check only (--dry-run)  median %7.0f ms\n", check[1]);
  std::printf("import (check + store)  median %7.0f ms   (3 runs: %.0f %.0f %.0f)\n", total[1], total[0],
              total[1], total[2]);
  std::printf("store pass, others wait ~%6.0f ms\n", total[1] - check[1]);

  // Another station at work while the 100,000 rows go in: it reads a
  // recipient and adds one, over and over; its longest wait for each and its
  // failures tell what the import costs the other stations.
  {
    Desk d(dir);
    RecRecord first;
    blank(first);
    first.REC_NUM = 1;
    pic::put(first.R_NAME, 18, "First");
    d.fed_to->add(&first);
    int pipefd[2];
    if (pipe(pipefd) != 0) return 1;
    const std::string stop = (dir / "stop").string();
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipefd[0]);
      Desk other(dir, false);
      double read_max = 0, add_max = 0;
      int failures = 0, rounds = 0;
      while (access(stop.c_str(), F_OK) != 0) {
        RecRecord r;
        auto t0 = Steady::now();
        other.fed_to->get(1, &r);
        failures += other.pf->err.failed();
        auto t1 = Steady::now();
        const int32_t num = new_recipient_number(*other.fed_to, other.pf->err);
        blank(r);
        r.REC_NUM = num;
        pic::put(r.R_NAME, 18, "Other");
        other.fed_to->add(&r);
        failures += other.pf->err.failed() && other.pf->err.code != err::DuplicateKey;
        read_max = std::max(read_max, ms(t1 - t0));
        add_max = std::max(add_max, ms(Steady::now() - t1));
        ++rounds;
        usleep(2000);
      }
      dprintf(pipefd[1],
              "another station meanwhile: %d rounds, longest read %.0f ms, longest add %.0f ms, %d failed\n",
              rounds, read_max, add_max, failures);
      _exit(0);
    }
    close(pipefd[1]);
    usleep(200000);
    ImportResult r = d.run(csv_path, false);
    usleep(200000);
    std::ofstream(stop) << "";
    char buf[256] = {};
    ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
    waitpid(pid, nullptr, 0);
    std::printf("import beside it: %s; %s", r.ok() ? "ok" : r.failure.c_str(), n > 0 ? buf : "no answer\n");
    fs::remove(stop);
  }

  // A 2 GB line: the header, then one field of 2^31 NUL bytes.
  const std::string long_path = (dir / "long.csv").string();
  {
    std::ofstream(long_path, std::ios::binary) << "R_NAME\r\n";
    fs::resize_file(long_path, (uint64_t(1) << 31) + 8);
  }
  const long before = peak_kb();
  Desk d(dir);
  auto t0 = Steady::now();
  ImportResult r = d.run(long_path, false);
  const double t = ms(Steady::now() - t0);
  std::printf("2 GB line: %s in %.0f ms; peak memory %ld KB before, %ld KB after\n",
              r.ok() ? "taken?!" : "refused", t, before, peak_kb());
  fs::remove_all(dir);
  return 0;
}

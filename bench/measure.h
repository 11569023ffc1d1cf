// What the benches share: a program run as a user runs it and measured whole
// (wall time from fork to exit, peak resident memory, what it wrote), figures
// kept over several runs and shown as median and range, and a desk made the
// way a user makes one (tagomatic-setup with its generated owner password).
#pragma once
#include "fixtures/process.h"
#include "fixtures/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

inline double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }
inline double since(Steady::time_point t) { return seconds(Steady::now() - t); }

// One run of a program.
struct Launch {
  std::vector<std::string> args;
  std::string cwd;              // empty: this one
  std::vector<std::string> env; // NAME=VALUE set for it
  std::string in = "/dev/null", out = "/dev/null", err = "/dev/null";
  double limit = 0; // seconds after which it is killed; 0: none
};

// What the kernel counted for it (see proc(5), /proc/PID/io).
struct Measured {
  int status = -1; // exit status; -1 when it could not run or died of a signal
  double seconds = 0;
  long peak_kb = 0;      // peak resident memory
  int64_t wchar = 0;     // bytes handed to write calls of every kind
  int64_t syscw = 0;     // write calls
  int64_t written = 0;   // bytes the storage layer was asked to write (write_bytes)
  int64_t cancelled = 0; // of those, dropped before they reached the disk (a file deleted first)
  bool killed = false;   // at the limit
};

inline int64_t io_field(const std::string& io, const char* name) {
  const size_t at = io.find(std::string(name) + ": ");
  return at == std::string::npos ? 0 : std::strtoll(io.c_str() + at + std::strlen(name) + 2, nullptr, 10);
}

// Runs the program to its end; its counters are read before it is reaped.
inline Measured measure(const Launch& l) {
  Measured m;
  const auto t0 = Steady::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : l.env)
      putenv(const_cast<char*>(e.c_str()));
    const std::string* files[] = {&l.in, &l.out, &l.err};
    for (int fd = 0; fd < 3; ++fd) {
      const int f = open(files[fd]->c_str(), fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (f < 0) _exit(126);
      dup2(f, fd);
      close(f);
    }
    std::vector<char*> argv;
    for (const std::string& a : l.args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return m;
  siginfo_t info{};
  for (;;) {
    info.si_pid = 0;
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | (l.limit > 0 ? WNOHANG : 0)) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (info.si_pid == pid) break; // it ended
    if (!m.killed && since(t0) > l.limit) {
      kill(pid, SIGKILL);
      m.killed = true;
    }
    usleep(10000);
  }
  m.seconds = since(t0);
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  const std::string io((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  m.wchar = io_field(io, "wchar");
  m.syscw = io_field(io, "syscw");
  m.written = io_field(io, "write_bytes");
  m.cancelled = io_field(io, "cancelled_write_bytes");
  int st = 0;
  rusage ru{};
  while (wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
  }
  m.peak_kb = ru.ru_maxrss;
  m.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return m;
}

// A figure over several runs.
struct Range {
  std::vector<double> v;
  void add(double x) { v.push_back(x); }
  bool empty() const { return v.empty(); }
  double median() const {
    if (v.empty()) return 0;
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
  }
  double lo() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
  double hi() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
  // "0.385 (0.371-0.402)": the median and the range, each times `scale`.
  std::string show(double scale = 1, int decimals = 3) const {
    char b[96];
    if (v.size() == 1)
      std::snprintf(b, sizeof b, "%.*f", decimals, median() * scale);
    else
      std::snprintf(b, sizeof b, "%.*f (%.*f-%.*f)", decimals, median() * scale, decimals, lo() * scale,
                    decimals, hi() * scale);
    return b;
  }
};

// Ratios of runs taken in pairs (each beside its peer's run of the same
// round): "2.95x (2.81-3.20x)".
inline std::string ratio(const Range& ours, const Range& peer) {
  Range r;
  for (size_t i = 0; i < ours.v.size() && i < peer.v.size(); ++i)
    if (peer.v[i] > 0) r.add(ours.v[i] / peer.v[i]);
  if (r.empty()) return "-";
  char b[64];
  if (r.v.size() == 1)
    std::snprintf(b, sizeof b, "%.2fx", r.median());
  else
    std::snprintf(b, sizeof b, "%.2fx (%.2f-%.2fx)", r.median(), r.lo(), r.hi());
  return b;
}

// The number of runs: $TAGOMATIC_BENCH_RUNS, else `otherwise`.
inline int runs(int otherwise) {
  const char* r = std::getenv("TAGOMATIC_BENCH_RUNS");
  const int n = r ? std::atoi(r) : 0;
  return n > 0 ? n : otherwise;
}

// The peak and present resident memory of a running process, in kB.
inline long status_kb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return -1;
}
inline long peak_kb(pid_t pid) { return status_kb(pid, "VmHWM:"); }

// A scratch place of the bench: the desk (working directory), the settings
// (XDG_CONFIG_HOME, where tagomatic-setup writes the generated owner
// password) and the temporary directory of every program the bench starts.
// The owner password and database settings of the caller's environment are
// set aside, so the programs run as a desk set up by tagomatic-setup does.
struct Desk {
  TempDir top;
  std::string desk = top.file("desk"), config = top.file("config"), tmp = top.file("tmp");

  Desk() {
    fs::create_directories(config);
    fs::create_directories(tmp);
    unsetenv("TAGOMATIC_OWNER_PASSWORD");
    unsetenv("TAGOMATIC_DATABASE");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  // tagomatic-setup on the desk (or with --database URL); false when it failed.
  bool setup(const std::string& url = {}) const {
    Launch l{url.empty() ? std::vector<std::string>{kSetup, desk}
                         : std::vector<std::string>{kSetup, "--database", url}};
    return measure(l).status == 0;
  }
  std::string file(const std::string& name) const { return desk + "/" + name; }
};

inline std::string mb(double bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MB", bytes / 1e6);
  return b;
}
} // namespace bench

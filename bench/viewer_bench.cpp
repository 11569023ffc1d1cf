// The report viewer on a large report (1,000 MB unless a size in MB is
// given), as a user runs it: `tagomatic view FILE` in a real terminal (tmux),
// every step timed from the key to the last output before its final screen.
// Beside it, in the same rounds: `wc -l` and `grep -c` on the same file
// (whole processes) and `less` started on it.
//   Ctrl-PgDn in a fresh viewer (every line read) against `wc -l`;
//   a search that finds nothing, in a fresh viewer (reading on as it goes) and
//   after Ctrl-PgDn (every line known), against `grep -c`;
//   the other keys at the start, in the middle and at the end of the file;
//   the viewer's peak resident memory against `less`, and whether libpq or
//   libcups (loaded only when needed) are in its memory.
// TAGOMATIC_BENCH_RUNS rounds (3 unless set).
#include "measure.h"
#include "terminal.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {
using namespace bench;

constexpr const char* kNowhere = "ZZZNOTTHERE";
constexpr const char* kMiddle = "MIDDLE OF THE REPORT";

// A log report's lines: each ends in LF then CR, an entry is 4 lines; one
// line in the middle says so.
int64_t write_report(const std::string& path, long mb) {
  const std::string entry =
      "00000000041 Robin Recipient    Acme Widgets              12/19/26 Priority Lette\n"
      "\rPayment : Sender      Form: USA Only      Reference #: DEPT-42\n"
      "\rDelivery: Hold No Sat No                                            \r\n\n\r";
  std::string block;
  while (block.size() < (1 << 20))
    block += entry;
  std::ofstream out(path, std::ios::binary);
  for (long i = 0; i < mb; ++i) {
    out << block;
    if (i == mb / 2) out << kMiddle << "\n\r";
  }
  out.close();
  return int64_t(fs::file_size(path));
}

// Whether process `pid` has libpq or libcups mapped.
bool maps_pq_or_cups(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (has(line, "/libpq.so") || has(line, "/libcups.so")) return true;
  return false;
}

// Where the viewer stands: its first row and first column.
struct Place {
  int64_t top = 1;
  int left = 1;
  std::string bar() const { return "Rows " + std::to_string(top) + "-" + std::to_string(top + 22) + " "; }
  std::string columns() const {
    return "Columns " + std::to_string(left) + "-" + std::to_string(left + 79) + " ";
  }
};

// The status row shows the place: the screen is complete (the row is drawn last).
bool shows(const std::string& screen, const Place& p) {
  const std::string bar = Terminal::row(screen, 25);
  return has(bar, p.bar()) && has(bar, p.columns());
}

int64_t last_row(const std::string& screen) {
  const std::string bar = Terminal::row(screen, 25);
  const size_t dash = bar.find('-', bar.find("Rows "));
  return dash == std::string::npos ? 0 : std::strtoll(bar.c_str() + dash + 1, nullptr, 10);
}

struct Viewer {
  Terminal& t;
  std::map<std::string, Range> keys; // the other keys' times
  double worst = 0;
  std::string worst_name;
  bool failed = false;

  // A key whose screen shows place `p`; its time noted under `name`.
  double step(const std::string& key, const Place& p, const std::string& name) {
    const double s = t.until(
        t.keys({key}), [&](const std::string& sc) { return shows(sc, p); }, 10);
    if (s < 0) {
      std::printf("%s: no screen at %s %s:\n%s\n", name.c_str(), p.bar().c_str(), p.columns().c_str(),
                  t.screen_seen().c_str());
      failed = true;
      return s;
    }
    keys[name].add(s);
    if (s > worst) {
      worst = s;
      worst_name = name;
    }
    return s;
  }
  // The keys that move one page, one line and sideways, and back.
  void moves(Place& p, const std::string& where) {
    p.top += 23;
    step("NPage", p, "PgDn " + where);
    p.top += 1;
    step("Down", p, "Down " + where);
    p.top -= 1;
    step("Up", p, "Up " + where);
    p.top -= 23;
    step("PPage", p, "PgUp " + where);
    p.left = 11;
    step("Right", p, "Right " + where);
    p.left = 1;
    step("Left", p, "Left " + where);
  }
  // Ctrl-S, the text, Enter: the time from Enter to the answer, once the
  // status row (drawn last) shows anything but `not_bar`.
  double search(const std::string& text, const std::string& answer, const std::string& not_bar,
                bool* message_seen) {
    t.until(
        t.keys({"C-s"}), [](const std::string& sc) { return has(Terminal::row(sc, 1), "Search for:"); }, 10);
    t.keys({text}, true);
    return t.until(
        t.keys({"Enter"}),
        [&](const std::string& sc) {
          const std::string bar = Terminal::row(sc, 25);
          return has(Terminal::row(sc, 1), answer) && has(bar, "Rows ") &&
                 (not_bar.empty() || !has(bar, not_bar));
        },
        600,
        [&](const std::string& sc) {
          if (message_seen && has(sc, "*** Searching ***")) *message_seen = true;
        });
  }
};

} // namespace

int main(int argc, char** argv) {
  const long size_mb = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  const int rounds = runs(3);
  Desk desk;
  const std::string report = desk.top.file("report.txt");
  const int64_t bytes = write_report(report, size_mb);
  const std::string command = "exec '" + kTagomatic + "' view '" + report + "'";
  const std::vector<std::string> env{"LC_ALL=C.UTF-8"};
  measure({{"wc", "-l", report}}); // the file in the page cache, as for every run after

  Range wc, grep, wc_kb, grep_kb, start, ctrl_pgdn, fresh_search, known_search, found_middle, view_kb,
      less_kb, less_start;
  bool reading_shown = false, searching_shown = false, libraries = false;
  std::map<std::string, Range> keys;
  double worst = 0;
  std::string worst_name;
  int64_t lines = 0;
  Terminal t;
  if (!t.ready()) {
    std::printf("tmux could not be started\n");
    return 1;
  }
  for (int round = 0; round < rounds; ++round) {
    const Measured w = measure({{"wc", "-l", report}, {}, env});
    const Measured g = measure({{"grep", "-c", kNowhere, report}, {}, env});
    wc.add(w.seconds);
    grep.add(g.seconds);
    wc_kb.add(double(w.peak_kb));
    grep_kb.add(double(g.peak_kb));

    // A fresh viewer: Ctrl-PgDn, the keys at the end, the searches.
    Viewer v{t};
    Place p;
    start.add(t.until(
        t.start(command), [&](const std::string& sc) { return shows(sc, p); }, 30));
    v.moves(p, "at the start");
    const double s = t.until(
        t.keys({"C-NPage"}),
        [](const std::string& sc) {
          return has(Terminal::row(sc, 1), "*** End of Report ***") && last_row(sc) > 23;
        },
        600,
        [&](const std::string& sc) { reading_shown = reading_shown || has(sc, "*** Reading Lines ***"); });
    ctrl_pgdn.add(s);
    lines = last_row(t.screen_seen());
    p.top = lines - 22;
    p.top -= 23;
    v.step("PPage", p, "PgUp at the end");
    p.top += 23;
    v.step("NPage", p, "PgDn at the end");
    p.top -= 1;
    v.step("Up", p, "Up at the end");
    p.top += 1;
    v.step("Down", p, "Down at the end");
    p.top = 1;
    v.step("C-PPage", p, "Ctrl-PgUp");
    p.top = lines - 22;
    v.step("C-NPage", p, "Ctrl-PgDn, lines known");
    p.top = 1;
    v.step("C-PPage", p, "Ctrl-PgUp");
    known_search.add(v.search(kNowhere, "*** Not Found ***", "", nullptr));
    found_middle.add(v.search(kMiddle, "*** Found ***", p.bar(), nullptr));
    const std::string bar = Terminal::row(t.screen_seen(), 25);
    p.top = std::strtoll(bar.c_str() + bar.find("Rows ") + 5, nullptr, 10);
    v.moves(p, "in the middle");
    view_kb.add(double(peak_kb(t.pid())));
    libraries = libraries || maps_pq_or_cups(t.pid());
    for (auto& [name, r] : v.keys)
      for (double x : r.v)
        keys[name].add(x);
    if (v.worst > worst) {
      worst = v.worst;
      worst_name = v.worst_name;
    }

    // Another fresh viewer: the search reads the file as it goes.
    Place first;
    t.until(
        t.start(command), [&](const std::string& sc) { return shows(sc, first); }, 30);
    fresh_search.add(v.search(kNowhere, "*** Not Found ***", "", &searching_shown));
    view_kb.add(double(peak_kb(t.pid())));

    // less on the same file, its first screen.
    less_start.add(t.until(
        t.start("exec env -u LESSOPEN -u LESSCLOSE -u LESS less '" + report + "'"),
        [](const std::string& sc) { return has(sc, "Robin Recipient") && has(sc, "report.txt"); }, 30));
    less_kb.add(double(peak_kb(t.pid())));
    if (v.failed) return 1;
  }

  std::printf("report: %s, %lld lines shown, rounds: %d; times in seconds, median (range)\n",
              mb(double(bytes)).c_str(), static_cast<long long>(lines), rounds);
  std::printf("%-40s %-24s %-30s %s\n", "", "tagomatic view", "peer", "ratio");
  auto line = [](const char* what, const Range& ours, const char* peer_name, const Range& peer) {
    std::printf("%-40s %-24s %-30s %s\n", what, ours.show().c_str(),
                (std::string(peer_name) + " " + peer.show()).c_str(), ratio(ours, peer).c_str());
  };
  line("Ctrl-PgDn, fresh viewer", ctrl_pgdn, "wc -l", wc);
  line("search, nothing found, fresh viewer", fresh_search, "grep -c", grep);
  line("search, nothing found, lines known", known_search, "grep -c", grep);
  line("start-up to the first screen", start, "less", less_start);
  std::printf("%-40s %-24s\n", "search that finds the middle line", found_middle.show().c_str());
  std::printf("%-40s %-24s %-30s %s\n", "peak resident memory (MB)", view_kb.show(1.0 / 1024, 1).c_str(),
              ("less " + less_kb.show(1.0 / 1024, 1)).c_str(), ratio(view_kb, less_kb).c_str());
  std::printf("%-40s %-24s %-30s\n", "peers' peak resident memory (MB)", "",
              ("wc " + wc_kb.show(1.0 / 1024, 1) + ", grep " + grep_kb.show(1.0 / 1024, 1)).c_str());
  std::printf("libpq or libcups in the viewer's memory: %s\n", libraries ? "yes" : "no");
  // The message comes once a read has taken 0.1 s.
  auto shown = [](bool seen, const Range& r) {
    return seen ? "yes" : r.hi() < 0.1 ? "no (no read took 0.1 s)" : "no";
  };
  std::printf("\"*** Reading Lines ***\" on the terminal during Ctrl-PgDn: %s\n",
              shown(reading_shown, ctrl_pgdn));
  std::printf("\"*** Searching ***\" on the terminal during a search:      %s\n",
              shown(searching_shown, fresh_search));
  std::printf("\nother keys, ms, median (range) of every place and round:\n");
  for (const auto& [name, r] : keys)
    std::printf("  %-32s %s\n", name.c_str(), r.show(1000, 1).c_str());
  std::printf("slowest other key: %.1f ms (%s)\n", worst * 1000, worst_name.c_str());
  return 0;
}

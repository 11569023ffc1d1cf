// The report viewer on a large report (1 GB unless a size in MB is given):
// Ctrl-PgDn (the whole file indexed) against `wc -l`, a search that finds
// nothing against `grep -c`, then the time of every other key anywhere in the
// file, and the viewer's resident memory.
#include "core/app.h"
#include "logs/logs.h"
#include "platform/base/clock.h"
#include "platform/platform.h"
#include "platform/screen/console.h"
#include "platform/screen/keys.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Keys one after the other; the time from handing out a key to the next
// request is that key's answer time.
class TimedConsole : public Console {
public:
  struct Step {
    int key;
    const char* name;
  };
  std::deque<Step> steps;
  std::vector<std::pair<const char*, double>> times;

  std::optional<int> read_key(const Screen&, int timeout_ms) override {
    if (timeout_ms == 0) return std::nullopt;
    if (current_) times.push_back({current_, seconds_since(started_)});
    if (steps.empty()) throw ProgramEnd{};
    Step s = steps.front();
    steps.pop_front();
    current_ = s.name;
    started_ = Clock::now();
    return s.key;
  }
  void beep() override {}

private:
  const char* current_ = nullptr;
  Clock::time_point started_;
};

double run_command(const std::string& cmd) {
  auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) {
  }
  return seconds_since(t);
}

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

} // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const long mb = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  std::string tmpl = (fs::temp_directory_path() / "tago-viewbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  const std::string file = (dir / "report.txt").string();

  // A log report's lines: each ends in LF then CR, a detail is 4 lines.
  const std::string entry =
      "00000000041 Robin Recipient    Acme Widgets              12/19/26 Priority Lette\n"
      "\rPayment : Sender      Form: USA Only      Reference #: DEPT-42\n"
      "\rDelivery: Hold No Sat No                                            \r\n\n\r";
  {
    std::ofstream out(file, std::ios::binary);
    std::string block;
    while (block.size() < (1 << 20))
      block += entry;
    for (long i = 0; i < mb; ++i)
      out << block;
  }
  const double wc = run_command("wc -l '" + file + "' > /dev/null");
  const double grep = run_command("grep -c ZZZNOTTHERE '" + file + "' > /dev/null");

  TimedConsole console;
  FixedClock clock{DateTime{2026, 12, 20, 10, 0, 0}};
  Platform pf(console, clock, dir.string());
  App app(pf);
  auto add = [&](int k, const char* name) { console.steps.push_back({k, name}); };
  add(key::CtrlPgDn, "Ctrl-PgDn");
  add(key::CtrlPgUp, "Ctrl-PgUp");
  add(key::ctrl('S'), "Ctrl-S");
  for (char c : std::string("ZZZNOTTHERE"))
    add(c, "typing");
  add(key::Enter, "search");
  const char* const names[] = {"PgUp", "PgDn", "Up", "Down", "End", "Ctrl-PgUp"};
  const int keys_[] = {key::PgUp, key::PgDn, key::Up, key::Down, key::End, key::CtrlPgUp};
  for (int round = 0; round < 3; ++round) {
    add(key::CtrlPgDn, "Ctrl-PgDn again");
    for (int i = 0; i < 6; ++i)
      add(keys_[i], names[i]);
    add(key::PgDn, "PgDn");
    add(key::Down, "Down");
  }
  add(key::Esc, "Esc");
  try {
    VIEW_(app, file);
  } catch (const ProgramEnd&) {
  }
  double ctrl_pgdn = 0, search = 0, worst_key = 0;
  const char* worst = "";
  bool first = true;
  for (auto& [name, t] : console.times) {
    std::string n = name;
    if (n == "Ctrl-PgDn" && first) {
      ctrl_pgdn = t;
      first = false;
    } else if (n == "search") {
      search = t;
    } else if (n != "typing" && n != "Ctrl-S" && n != "Esc" && t > worst_key) {
      worst_key = t;
      worst = name;
    }
  }
  std::printf("file: %ld MB\n", mb);
  std::printf("wc -l:              %.3f s\n", wc);
  std::printf("grep -c:            %.3f s\n", grep);
  std::printf("Ctrl-PgDn (index):  %.3f s  (%.2fx wc -l)\n", ctrl_pgdn, ctrl_pgdn / wc);
  std::printf("search, not found:  %.3f s  (%.2fx grep -c)\n", search, search / grep);
  std::printf("slowest other key:  %.3f ms (%s)\n", worst_key * 1000, worst);
  std::printf("peak resident:      %ld kB\n", rss_kb());
  fs::remove_all(dir);
  return 0;
}

// Runs a program in a tmux session of its own for tests of the real
// terminal layer: keys go in with send-keys, the screen comes back with
// capture-pane. The server dies with the object. Also what the tmux tests
// share: the pane's command that starts the program in a working directory,
// the way out by the menus.
#pragma once
#include "fixtures/process.h"
#include "fixtures/tmux_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tmux_test {

// Runs a command (no shell) and returns its standard output; *status gets
// the exit status, -1 when it could not run.
inline std::string run(const std::vector<std::string>& args, int* status = nullptr) {
  Ran r = run_process(args);
  if (status) *status = r.status;
  return r.out;
}

inline bool available() {
  int status = -1;
  run({"tmux", "-V"}, &status);
  return status == 0;
}

#define TAGO_NEED_TMUX()                                                                                     \
  do {                                                                                                       \
    if (!tmux_test::available()) GTEST_SKIP() << "tmux is not installed";                                    \
  } while (0)

// The pane's command: the program started in `dir` after `settings` (the
// variables it runs with, and commands before it), with `args`; then the
// shell says how it ended, and waits.
inline std::string program_in(const std::string& dir, const std::string& settings,
                              const std::string& args = "") {
  return "cd '" + dir + "' && " + settings + " '" + kTagomatic + "'" + (args.empty() ? "" : " " + args) +
         "; echo exit=$?; exec sleep 600";
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class Tmux {
public:
  // A detached session of cols x rows running `command` under the shell.
  explicit Tmux(const std::string& command, int cols = 80, int rows = 25) {
    static std::atomic<int> counter{0};
    socket_ = "tagotest-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    run(tmux_session_start(socket_, cols, rows, command), &started_);
  }
  ~Tmux() { tmux({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool started() const { return started_ == 0; }

  // Key names as tmux spells them: "C-Enter", "BTab", "M-a", "x".
  void send_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "app"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
  }
  // Raw bytes, written as hex pairs: "1b 5b 41".
  void send_hex(const std::string& hex) {
    std::vector<std::string> args{"send-keys", "-t", "app", "-H"};
    for (const auto& h : split_words(hex))
      args.push_back(h);
    tmux(args);
  }
  // Pastes `text` as tmux does (paste-buffer -r: line feeds kept), with the
  // bracketed-paste marks when the program asked for them.
  void paste(const std::string& text) {
    tmux({"set-buffer", "--", text});
    tmux({"paste-buffer", "-p", "-r", "-t", "app"});
  }
  // From now on, every byte the program writes to the pane is copied to
  // the file `path` as well.
  void copy_output(const std::string& path) { tmux({"pipe-pane", "-o", "-t", "app", "cat >'" + path + "'"}); }
  void resize(int cols, int rows) {
    tmux({"resize-window", "-t", "app", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  }

  // The pane as text, one line per row (trailing blanks dropped); with
  // colours, the attributes as escape sequences.
  std::string capture(bool colours = false) const {
    std::vector<std::string> args{"capture-pane", "-p", "-t", "app"};
    if (colours) args.push_back("-e");
    return tmux(args);
  }
  std::vector<std::string> lines() const { return split_lines(capture()); }

  // A tmux format about the pane, e.g. "#{cursor_x}".
  std::string display(const std::string& format) const {
    std::string out = tmux({"display-message", "-p", "-t", "app", format});
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The program under the pane's shell (its first child).
  pid_t program_pid() const {
    const std::string shell = display("#{pane_pid}");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    long pid = 0;
    children >> pid;
    return pid_t(pid);
  }

  // Polls the pane until `pred(text)` holds or the time is up; with
  // colours, the text holds the attributes as escape sequences.
  template <class Pred>
  bool wait_until(Pred pred, std::chrono::milliseconds within = std::chrono::seconds(5),
                  bool colours = false) const {
    auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
      if (pred(capture(colours))) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  bool wait_for(const std::string& text, std::chrono::milliseconds within = std::chrono::seconds(5)) const {
    return wait_until([&](const std::string& screen) { return screen.find(text) != std::string::npos; },
                      within);
  }
  // Until `text` is no longer on the pane.
  bool wait_gone(const std::string& text, std::chrono::milliseconds within = std::chrono::seconds(5)) const {
    return wait_until([&](const std::string& screen) { return screen.find(text) == std::string::npos; },
                      within);
  }

private:
  static std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
      size_t j = s.find(' ', i);
      if (j == std::string::npos) j = s.size();
      if (j > i) words.push_back(s.substr(i, j - i));
      i = j + 1;
    }
    return words;
  }
  std::string tmux(const std::vector<std::string>& args, int* status = nullptr) const {
    std::vector<std::string> all{"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
    all.insert(all.end(), args.begin(), args.end());
    return run(all, status);
  }

  std::string socket_;
  int started_ = -1;
};

// A cell of a row captured with attributes: its glyph as the terminal shows
// it (the alternate character set's as a VT100 draws them) and its video
// attributes.
struct ShownCell {
  std::string glyph; // UTF-8
  bool bold = false, reverse = false;
  bool coloured = false; // a colour of its own, not the terminal's default
};

// The rows of a capture, cell by cell; of capture(true), with the SGR
// sequences applied and SO and SI switching the alternate character set on
// and off (tmux carries both from row to row).
inline std::vector<std::vector<ShownCell>> shown_rows(const std::string& capture) {
  static const std::string kAcs = "lkmjqxtuvwna0+,-.`fgyz{}~";
  static const char* const kDrawn[] = {"┌", "┐", "└", "┘", "─", "│", "├", "┤", "┴", "┬", "┼", "▒", "█",
                                       "→", "←", "↑", "↓", "◆", "°", "±", "≤", "≥", "π", "£", "·"};
  std::vector<std::vector<ShownCell>> rows(1);
  ShownCell pen;
  bool fg = false, bg = false, acs = false;
  for (size_t i = 0; i < capture.size();) {
    unsigned char c = uint8_t(capture[i]);
    if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t end = capture.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        std::string params = capture.substr(i + 2, end - i - 2);
        if (params.empty()) params = "0";
        for (size_t p = 0; p <= params.size();) {
          size_t semi = params.find(';', p);
          if (semi == std::string::npos) semi = params.size();
          int n = std::atoi(params.substr(p, semi - p).c_str());
          if (n == 0) pen.bold = pen.reverse = fg = bg = false;
          if (n == 1) pen.bold = true;
          if (n == 22) pen.bold = false;
          if (n == 7) pen.reverse = true;
          if (n == 27) pen.reverse = false;
          if ((n >= 30 && n <= 38) || (n >= 90 && n <= 97)) fg = true;
          if ((n >= 40 && n <= 48) || (n >= 100 && n <= 107)) bg = true;
          if (n == 39) fg = false;
          if (n == 49) bg = false;
          if (n == 38 || n == 48) break; // an extended colour: its numbers are no attributes
          p = semi + 1;
        }
      }
      i = end + 1;
      continue;
    }
    if (c == 0x0E || c == 0x0F) {
      acs = c == 0x0E;
      ++i;
      continue;
    }
    if (c == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ShownCell cell = pen;
    cell.coloured = fg || bg;
    cell.glyph = capture.substr(i, len);
    size_t at = acs && len == 1 ? kAcs.find(char(c)) : std::string::npos;
    if (at != std::string::npos) cell.glyph = kDrawn[at];
    rows.back().push_back(cell);
    i += len;
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// The glyphs of cells [from, from + count) as one string.
inline std::string glyphs(const std::vector<ShownCell>& cells, size_t from = 0,
                          size_t count = std::string::npos) {
  std::string s;
  for (size_t i = from; i < cells.size() && i - from < count; ++i)
    s += cells[i].glyph;
  return s;
}

// From the main menu: End, "Exit this program", "Quit", and the program
// ends with status 0.
inline ::testing::AssertionResult quit_by_the_menus(Tmux& t) {
  const struct {
    const char* key;
    const char* then;
  } steps[] = {{"End", "Exit this program"}, {"Enter", "Quit    "}, {"Enter", "exit=0"}};
  for (const auto& s : steps) {
    t.send_keys({s.key});
    if (!t.wait_for(s.then))
      return ::testing::AssertionFailure() << "no \"" << s.then << "\":\n" << t.capture();
  }
  return ::testing::AssertionSuccess();
}
} // namespace tmux_test

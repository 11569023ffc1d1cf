// A real terminal for the benches: a private tmux server whose one window
// runs the program, watched through a control-mode client. The client hears
// every piece of output the moment tmux takes it from the program, so a
// step's time runs from the keys sent to the last output before the screen
// showed its end state, read from tmux's own screen.
#pragma once
#include "fixtures/tmux_session.h"
#include "measure.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <poll.h>
#include <string>
#include <vector>

namespace bench {

class Terminal {
public:
  // An idle 80 x 25 window (the program's own size) on a server of its own.
  explicit Terminal(int cols = 80, int rows = 25) {
    static std::atomic<int> counter{0};
    socket_ = "tagobench-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    Ran r = run_process(tmux_session_start(socket_, cols, rows, "exec sleep 100000"));
    if (r.status != 0) return;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) return;
    client_ = fork();
    if (client_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      unsetenv("TMUX");
      execlp("tmux", "tmux", "-u", "-L", socket_.c_str(), "-C", "attach", "-t", "app", nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (client_ > 0) server_ = pid_t(std::atoi(command("display-message -p '#{pid}'").c_str()));
    ok_ = server_ > 0;
  }
  // The server and the client are ended by their ids too: a server that no
  // longer answers would keep the client, and the bench, waiting.
  ~Terminal() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    run_process({"tmux", "-L", socket_, "kill-server"});
    if (server_ > 0) kill(server_, SIGKILL);
    if (client_ > 0) {
      kill(client_, SIGKILL);
      waitpid(client_, nullptr, 0);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ready() const { return ok_; }

  // Starts `shell_command` in the window in place of what ran there (it
  // should exec the program, so that the pane's process is the program).
  Steady::time_point start(const std::string& shell_command) {
    return send("respawn-pane -k -t app " + quote(shell_command));
  }
  // Keys as tmux names them ("C-NPage", "Enter"), or with `literal` text.
  Steady::time_point keys(const std::vector<std::string>& keys, bool literal = false) {
    std::string c = std::string("send-keys -t app") + (literal ? " -l" : "");
    for (const std::string& k : keys)
      c += " " + quote(k);
    return send(c);
  }

  // Waits until `done(screen)` holds; returns the seconds from `from` to the
  // last output before that screen (0 when none came), or -1 when it did not
  // come within `limit` seconds. `seen`, when given, looks at every screen on
  // the way (a message shown while the work goes on).
  double until(Steady::time_point from, const std::function<bool(const std::string&)>& done,
               double limit = 120, const std::function<void(const std::string&)>& seen = {}) {
    const auto deadline =
        from + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(limit));
    bool fresh = true; // output came since the last look
    for (;;) {
      if (fresh) {
        last_screen_ = command("capture-pane -p -t app");
        if (seen) seen(last_screen_);
        if (done(last_screen_)) return last_output_ > from ? seconds(last_output_ - from) : 0;
        fresh = false;
      }
      std::string line;
      if (!read_line(line, deadline)) return -1;
      fresh = fresh || line.rfind("%output ", 0) == 0;
    }
  }
  // The pane as text (what until() saw last, or now).
  const std::string& screen_seen() const { return last_screen_; }
  std::string screen() { return command("capture-pane -p -t app"); }
  pid_t pid() { return pid_t(std::atoi(command("display-message -p -t app '#{pane_pid}'").c_str())); }
  bool dead() { return command("display-message -p -t app '#{pane_dead}'").find('1') != std::string::npos; }

  // One row of a screen, from 1.
  static std::string row(const std::string& screen, int n) {
    size_t at = 0;
    for (int i = 1; i < n; ++i) {
      at = screen.find('\n', at);
      if (at == std::string::npos) return {};
      ++at;
    }
    return screen.substr(at, screen.find('\n', at) - at);
  }

private:
  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
      q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  Steady::time_point send(const std::string& c) {
    const auto t = Steady::now();
    command(c);
    return t;
  }

  // One command and its answer; the output heard meanwhile is noted.
  std::string command(const std::string& c) {
    if (to_ < 0) return {};
    const std::string line = c + "\n";
    if (write(to_, line.data(), line.size()) != ssize_t(line.size())) return {};
    std::string answer, l;
    bool in_block = false;
    const auto deadline = Steady::now() + std::chrono::seconds(30);
    while (read_line(l, deadline)) {
      if (!in_block) {
        // Our own commands' answers are marked 1; the attach's own is not.
        if (l.rfind("%begin ", 0) == 0 && l.size() > 2 && l.compare(l.size() - 2, 2, " 1") == 0)
          in_block = true;
        continue;
      }
      if (l.rfind("%end ", 0) == 0 || l.rfind("%error ", 0) == 0) return answer;
      answer += l + "\n";
    }
    return answer;
  }

  // The next line from the client; output lines are timed as they come.
  bool read_line(std::string& line, Steady::time_point deadline) {
    for (;;) {
      const size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (line.rfind("%output ", 0) == 0) last_output_ = got_at_;
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
      if (left <= 0) return false;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, int(std::min<long long>(left, 1000))) <= 0) continue;
      char b[65536];
      const ssize_t n = read(from_, b, sizeof b);
      if (n <= 0) return false;
      got_at_ = Steady::now();
      buf_.append(b, size_t(n));
    }
  }

  std::string socket_;
  pid_t client_ = -1, server_ = -1;
  int to_ = -1, from_ = -1;
  bool ok_ = false;
  std::string buf_, last_screen_;
  Steady::time_point got_at_{}, last_output_{};
};

// Whether `s` holds `part`.
inline bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The main screen drawn whole: its menu text, the key line and the frame's
// last corner.
inline bool main_screen(const std::string& sc) {
  return has(Terminal::row(sc, 4), "Edit sender and recipient information, print log") &&
         has(Terminal::row(sc, 24), "pull down menus") && has(Terminal::row(sc, 25), "\u2518");
}

} // namespace bench

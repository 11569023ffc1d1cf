// The real program started on terminals it cannot use: one clear line, exit
// status 1, nothing sent to the terminal before, and (in the sanitizer build)
// nothing left behind for LeakSanitizer to report.
#include "fixtures/harness.h"
#include "fixtures/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct PtyRun {
  std::string out; // everything the program wrote to its terminal
  int status = -1;
};

// Runs the program on a pseudo-terminal of its own with TERM set to `term`.
PtyRun run_on_pty(const std::string& term, const std::string& dir) {
  PtyRun r;
  int master = -1;
  winsize ws{25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return r;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", term.c_str(), 1);
    setenv("TAGOMATIC_OWNER_PASSWORD", "pty-owner", 1);
    execl(kTagomatic.c_str(), kTagomatic.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // A program that takes the terminal after all would wait for keys: it
  // gets 10 s, then it is ended.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{master, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) == 0) {
      kill(pid, SIGKILL);
      break;
    }
    ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; // EIO once the program has gone
    r.out.append(buf, size_t(n));
  }
  close(master);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(TerminalStart, ATerminalItCannotUseIsRefusedWithOneLine) {
  ASSERT_EQ(access(kTagomatic.c_str(), X_OK), 0) << "build the tagomatic target first";
  struct Case {
    const char* term;
    const char* says;
  } cases[] = {
      {"dumb", "tagomatic: the terminal type 'dumb' cannot place the cursor"},
      {"tagomatic-no-such-terminal", "tagomatic: unknown terminal type 'tagomatic-no-such-terminal'"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PtyRun r = run_on_pty(c.term, dir.path.string());
    EXPECT_EQ(r.status, 1) << c.term << ":\n" << r.out;
    EXPECT_EQ(r.out.rfind(c.says, 0), 0u) << c.term << ":\n" << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.term << ": the terminal was sent requests";
    EXPECT_EQ(r.out.find("LeakSanitizer"), std::string::npos) << c.term << ":\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.term << ":\n" << r.out;
  }
}
} // namespace

/*
 * Catches signals for the running console and does little inside the handlers: they set flags in
 * g_sig and write a byte to a pipe, so that a poll() on its other end returns and ordinary code
 * does the work. A crash, or a terminating signal that finds one already pending, is different:
 * there the handler itself writes the stored reset bytes and the shell's modes to the terminal.
 * Installing saves the previous actions, which removal and the crash handler put back, so
 * installation has to come first.
 */
#include "platform/terminal/signals.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <unistd.h>

SignalState g_sig;

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFlagSignals[] = {SIGWINCH, SIGCONT, SIGTSTP};
struct sigaction g_old_quit[std::size(kQuitSignals)], g_old_crash[std::size(kCrashSignals)],
    g_old_flag[std::size(kFlagSignals)];

void wake() {
  // The descriptor is -1 while no console owns the terminal. A failed write on a full pipe loses
  // nothing, since the bytes already there wake the reader.
  if (g_sig.wake_write >= 0) {
    char c = 0;
    [[maybe_unused]] ssize_t n = write(g_sig.wake_write, &c, 1);
  }
}

// Put the terminal back as the shell had it, from inside a signal handler.
void emergency_restore() {
  if (g_sig.reset_len) {
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, g_sig.reset, g_sig.reset_len);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &g_sig.shell_mode);
}

void die_by(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // A signal is blocked while its own handler runs, so without unblocking it raise() would only
  // leave it pending.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Reached only if raise() returns; the status follows the shell's convention, so SIGTERM (15)
  // gives 143.
  _exit(128 + sig);
}

void on_quit(int sig) {
  if (g_sig.quit != 0) { // asked twice: the program did not get to it, end now
    emergency_restore();
    die_by(sig);
  }
  g_sig.quit = sig;
  wake();
}

void on_crash(int sig, siginfo_t* info, void*) {
  emergency_restore();
  // A different crash signal may still enter this handler afterwards; with the length at zero the
  // reset bytes are not written twice.
  g_sig.reset_len = 0;
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    if (kCrashSignals[i] == sig) sigaction(sig, &g_old_crash[i], nullptr);
  // A fault happens again on return, under the previous action; a signal
  // that was sent must be sent again.
  if (info->si_code <= 0) raise(sig);
}

void on_flag(int sig) {
  if (sig == SIGWINCH)
    g_sig.winch = 1;
  else if (sig == SIGCONT)
    g_sig.cont = 1;
  else if (sig == SIGTSTP)
    g_sig.tstp = 1;
  wake();
}
} // namespace

void install_handlers() {
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
    sigaction(kQuitSignals[i], nullptr, &g_old_quit[i]);
    // The saved action is still SIG_IGN, so remove_handlers() puts back the same thing.
    if (g_old_quit[i].sa_handler == SIG_IGN) continue; // e.g. SIGHUP under nohup
    struct sigaction sa {};
    sa.sa_handler = on_quit;
    sigemptyset(&sa.sa_mask);
    sigaction(kQuitSignals[i], &sa, nullptr);
  }
  for (size_t i = 0; i < std::size(kFlagSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = on_flag;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(kFlagSignals[i], &sa, &g_old_flag[i]);
  }
  for (size_t i = 0; i < std::size(kCrashSignals); ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    sigaction(kCrashSignals[i], &sa, &g_old_crash[i]);
  }
}

void remove_handlers() {
  for (size_t i = 0; i < std::size(kQuitSignals); ++i)
    sigaction(kQuitSignals[i], &g_old_quit[i], nullptr);
  for (size_t i = 0; i < std::size(kFlagSignals); ++i)
    sigaction(kFlagSignals[i], &g_old_flag[i], nullptr);
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    sigaction(kCrashSignals[i], &g_old_crash[i], nullptr);
}

void add_reset(const char* s) {
  if (!s || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = std::strlen(s);
  // A string that does not fit is left out whole, so no escape sequence is cut short: with 500
  // bytes stored, 12 more fit and 13 do not.
  if (g_sig.reset_len + n > sizeof g_sig.reset) return;
  std::memcpy(g_sig.reset + g_sig.reset_len, s, n);
  g_sig.reset_len += n;
}

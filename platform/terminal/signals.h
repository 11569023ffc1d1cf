// The signals a terminal console answers while it runs: a terminating signal
// (SIGTERM, SIGHUP, SIGINT, SIGQUIT) is noted for the console to act on, a
// second one hands the terminal back and ends the process at once; a crash
// hands the terminal back before the default action runs; a resize, a stop
// and a continue are noted. What the handlers reach lives in g_sig alone.
#pragma once
#include <csignal>
#include <cstddef>
#include <termios.h>

// Signal handlers can reach nothing but what lives here; the console that
// owns the terminal fills it in and clears it. Only one console exists.
struct SignalState {
  volatile sig_atomic_t quit = 0; // a terminating signal not yet honoured
  volatile sig_atomic_t winch = 0, cont = 0, tstp = 0;
  int wake_read = -1, wake_write = -1; // wakes poll() when a signal came
  char reset[512] = {};                // hands the terminal back, written from a handler
  size_t reset_len = 0;
  termios shell_mode{};
  bool active = false;
};
extern SignalState g_sig;

// Installs the handlers (before ncurses starts, so that it keeps its own
// out) and puts the previous ones back.
void install_handlers();
void remove_handlers();
// Adds `s` (a terminfo string; null or -1 when the terminal has none) to
// what hands the terminal back from a handler.
void add_reset(const char* s);

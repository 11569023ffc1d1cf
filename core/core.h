// What every procedure needs besides the program state: the unexpected-error
// stop, the program end and the keystroke feeder.
#pragma once
#include <string_view>
struct App;

// Show the unexpected-error box and end the program when the last file or
// device operation failed (exit status 1, the error and `location` on
// standard error); return at once otherwise.
void CHKERR(App& app, std::string_view location = {});
// End the program: every window and file closes on the way out (status 0).
[[noreturn]] void GO_DOS(App& app);
// Empty the keyboard buffer and refill it with keys (pairs of scan code and
// character code, at most 15 keystrokes), read next as if typed.
void PUTKBD(App& app, std::string_view keys);

// What a display backend provides: show the virtual screen and hand over keys.
#pragma once
#include "platform/screen/screen.h"

#include <optional>
#include <string>

// Thrown to end the program from any depth (program end, a stop box, a
// terminating signal); caught by the main program, unwinding every window
// and file. `message`, when there is one, goes to standard error once the
// terminal has been handed back.
struct ProgramEnd {
  int status = 0;
  std::string message;
};

class Console {
public:
  virtual ~Console() = default;
  // Bring the display up to date with `s`, then wait up to timeout_ms
  // (0 = do not wait) for a key. Returns the program's key code.
  virtual std::optional<int> read_key(const Screen& s, int timeout_ms) = 0;
  virtual void beep() = 0;
};

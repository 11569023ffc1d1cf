// The ports among the device names (PRN, LPT1..LPT3, COM1..COM4, NUL).
#pragma once
#include "platform/print/device.h"

#include <string_view>

enum class Port { Parallel, Serial, Null };

struct PortName {
  const char* name;
  Port port;
  int index;
};

// The port `name` names, or nullptr.
const PortName* find_port(std::string_view name);

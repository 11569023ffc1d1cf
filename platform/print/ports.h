// The ports among the device names (PRN, LPT1..LPT3, COM1..COM4, NUL), and
// how device names compare: without regard to case.
#pragma once
#include <string_view>

enum class Port { Parallel, Serial, Null };

struct PortName {
  const char* name;
  Port port;
  int index;
};

bool same_device_name(std::string_view a, std::string_view b);
// The port `name` names, or nullptr.
const PortName* find_port(std::string_view name);

// Device names taken apart and checked, and the ports among them.
#include "platform/print/device.h"

#include "platform/print/ports.h"

#include <algorithm>
#include <cctype>

namespace {

// The order is that of program_device_names(). PRN and LPT1 share index 0 and so lead to the same
// port.
constexpr PortName kPorts[] = {
    {"PRN", Port::Parallel, 0},  {"LPT1", Port::Parallel, 0}, {"LPT2", Port::Parallel, 1},
    {"LPT3", Port::Parallel, 2}, {"COM1", Port::Serial, 0},   {"COM2", Port::Serial, 1},
    {"COM3", Port::Serial, 2},   {"COM4", Port::Serial, 3},   {"NUL", Port::Null, 0},
};

// Zero bytes count as blanks, so a name padded with them is trimmed too.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\0' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back()))
    s.remove_suffix(1);
  return s;
}

} // namespace

bool same_device_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: toupper() is undefined for the negative values a plain char may
           // hold.
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

const PortName* find_port(std::string_view name) {
  for (const PortName& p : kPorts)
    if (same_device_name(name, p.name)) return &p;
  return nullptr;
}

DeviceName parse_device_name(std::string_view raw) {
  DeviceName d;
  std::string_view s = trim(raw);
  // The marks are read in this order only: "*+OUT" sets both flags and names OUT, while "+*OUT"
  // sets append and names "*OUT".
  if (!s.empty() && s.front() == '*') {
    d.no_footer = true;
    s.remove_prefix(1);
  }
  if (!s.empty() && s.front() == '+') {
    d.append = true;
    s.remove_prefix(1);
  }
  // The second trim drops blanks after a mark, so "+ OUT" names OUT.
  d.name = std::string(trim(s));
  return d;
}

std::string device_name_problem(std::string_view raw, bool path_allowed) {
  const std::string name = parse_device_name(raw).name;
  // Comes before the path_allowed exit, so paths are checked for control characters as well.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "NO CONTROL CODES";
  if (path_allowed) return {};
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    return "NO PATHS: / \\ ..";
  return {};
}

bool is_console(std::string_view raw_name) {
  // Marks and blanks are taken off first, so "+con" is the console too.
  return same_device_name(parse_device_name(raw_name).name, "CON");
}

std::vector<std::string> program_device_names() {
  std::vector<std::string> names;
  for (const PortName& p : kPorts)
    names.emplace_back(p.name);
  // CON is no port and is missing from the table, so it is added here.
  names.emplace_back("CON");
  return names;
}

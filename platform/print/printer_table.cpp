/*
 * Checks the printer settings lines and looks devices up in the table they build. add_printer_line
 * splits a line at its "=", runs both halves through the checks and appends only when every check
 * passes, so a refused line leaves the table as it was. A check answers with the text of its
 * objection, and the first objection ends the work. find_printer serves callers' lookups and the
 * test for duplicates alike.
 */
#include "platform/print/printer_table.h"

#include "platform/base/shown_text.h"
#include "platform/print/device.h"
#include "platform/print/ports.h"

#include <algorithm>

namespace {
constexpr std::size_t kLongestQueue = 127;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::string quoted(std::string_view s) { return "\"" + shown_text(std::string(s)) + "\""; }

// Why `name` cannot stand for a printer in the table, else empty.
std::string name_problem(std::string_view name) {
  // Must come first: front() below may not be called on an empty name.
  if (name.empty()) return "the printer line names no device (printer NAME = QUEUE)";
  if (name.find_first_of(" \t") != std::string_view::npos)
    return "the device name " + quoted(name) + " holds a blank";
  if (name.front() == '+' || name.front() == '*')
    return "the device name " + quoted(name) + " begins with " + std::string(name.substr(0, 1)) +
           ", which only the options' device may put in front of a name";
  if (!device_name_problem(name).empty())
    return "the device name " + quoted(name) + " holds a path or control code";
  if (name.size() > kPrinterNameLength)
    return "the device name " + quoted(name) + " is longer than " + std::to_string(kPrinterNameLength) +
           " characters, which the options' device field holds";
  if (is_console(name)) return "CON is the screen (the print preview), never a printer";
  return {};
}
} // namespace

std::string queue_name_problem(std::string_view name) {
  if (name.empty()) return "no queue is named";
  if (name.size() > kLongestQueue) return "a queue's name holds at most 127 bytes";
  // Compared as unsigned, so that bytes from 128 up, negative where char is signed, are not taken
  // for control codes.
  const bool bad = std::any_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 127 || c == '/' || c == '\\' || c == '?' || c == '#' || c == '\'' || c == '"';
  });
  if (bad) return "a queue's name holds no blank, control code, /, \\, ?, # or quote";
  return {};
}

std::string add_printer_line(PrinterTable& table, std::string_view value, int line) {
  // The first "=" divides the line; a later one stays in the queue's name, so "A = B=C" gives the
  // queue "B=C".
  const std::size_t eq = value.find('=');
  if (eq == std::string_view::npos) return "a printer line is: printer NAME = QUEUE";
  const std::string_view name = trimmed(value.substr(0, eq)), queue = trimmed(value.substr(eq + 1));
  if (std::string why = name_problem(name); !why.empty()) return why;
  if (std::string why = queue_name_problem(queue); !why.empty())
    return "the queue " + quoted(queue) + " of " + shown_text(std::string(name)) + ": " + why;
  if (const PrinterLine* before = find_printer(table, name))
    return "the device " + std::string(name) + " has a printer line already (line " +
           std::to_string(before->line) + ")";
  table.push_back({.name = std::string(name), .queue = std::string(queue), .line = line});
  return {};
}

// The pointer leads into the table's own storage: a line added later may move the entries and
// leave it dangling.
const PrinterLine* find_printer(const PrinterTable& table, std::string_view name) {
  for (const PrinterLine& p : table)
    if (same_device_name(p.name, name)) return &p;
  return nullptr;
}

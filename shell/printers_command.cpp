// tagomatic printers [NAME...]: the print spooler's queues, the station's
// printer table and where each device name prints now. It needs no data
// files, so a desk can find out where its forms will go before it has any.
#include "platform/base/option_table.h"
#include "platform/base/shown_text.h"
#include "platform/print/device.h"
#include "platform/store/database_setting.h"
#include "shell/command_line.h"
#include "shell/printer_setting.h"

#include <algorithm>
#include <cstdio>

namespace {

// Fills up with spaces on the right, counting bytes: "lp" at width 5 gets three. Text already that
// wide comes back whole, so a long name is never cut.
std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// "accepting jobs", "not accepting jobs, stopped: Paper jam".
std::string state_of(const QueueState& q) {
  std::string state = q.accepting ? "accepting jobs" : "not accepting jobs";
  if (q.stopped) state += ", stopped";
  // A message is shown whether or not the queue is stopped, as in "accepting jobs: Toner low".
  if (!q.message.empty()) state += ": " + shown_text(q.message);
  return state;
}

// Goes over the queues twice, as the column width must be known before the first row is printed.
// It measures the shown form of each name, because that is what gets printed.
void print_queues(const SpoolerAnswer& spooler) {
  std::printf("Print queues (* the default queue, the standard printer):\n");
  if (spooler.queues.empty()) std::printf("  none\n");
  size_t width = 0;
  for (const QueueState& q : spooler.queues)
    width = std::max(width, shown_text(q.name).size());
  for (const QueueState& q : spooler.queues)
    std::printf("  %s %s  %s\n", q.name == spooler.default_queue ? "*" : " ",
                padded(shown_text(q.name), width).c_str(), state_of(q).c_str());
}

void print_table(const PrinterTable& table) {
  std::printf("Printer table (%s):\n", shown_text(settings_path()).c_str());
  if (table.empty()) std::printf("  none\n");
  for (const PrinterLine& p : table)
    std::printf("  line %d: printer %s = %s\n", p.line, p.name.c_str(), p.queue.c_str());
}

// The program's own names, the table's and those asked about, each once.
std::vector<std::string> names_to_show(const PrinterTable& table, const std::vector<std::string>& asked) {
  // The order of adding decides the spelling: the first form of a name to arrive stays, and a
  // later one that same_device_name() finds equal is dropped.
  std::vector<std::string> names = program_device_names();
  auto add = [&](const std::string& name) {
    // Only the name part of the parsed text is compared, but the text is kept as it was given.
    const std::string bare = parse_device_name(name).name;
    for (const std::string& n : names)
      if (same_device_name(parse_device_name(n).name, bare)) return;
    names.push_back(name);
  };
  for (const PrinterLine& p : table)
    add(p.name);
  for (const std::string& n : asked)
    add(n);
  return names;
}

} // namespace

int run_printers(const Installation&, const std::vector<std::string>& operands) {
  const ParsedArgs a = parse_operands({}, operands);
  if (!a.error.empty()) return usage_error("printers: " + a.error);
  PrinterSetting setting = read_printer_setting();
  if (!setting.problem.empty()) {
    complain(setting.problem);
    return exit_status::kFailed;
  }
  DeviceMap map;
  // The map needs the table before Devices is built from it; the copy leaves setting.table for the
  // printing below.
  map.printers = setting.table;
  Devices devices(".", map);
  const SpoolerAnswer spooler = devices.spooler();
  // Both problems are dealt with before the first line of the listing, so a failure here leaves no
  // half report on standard output.
  if (!spooler.problem.empty()) {
    complain(spooler.problem);
    return exit_status::kFailed;
  }
  print_queues(spooler);
  print_table(setting.table);
  std::printf("Where each device name prints now:\n");
  const std::vector<std::string> names = names_to_show(setting.table, a.operands);
  size_t width = 0;
  for (const std::string& n : names)
    width = std::max(width, shown_text(n).size());
  for (const std::string& n : names)
    std::printf("  %s -> %s\n", padded(shown_text(n), width).c_str(),
                shown_text(devices.describe(n)).c_str());
  // The printf results above are not looked at. The flush pushes out what is still buffered and
  // ferror remembers an earlier failed write, so a full disk ends in kFailed.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? exit_status::kOk : exit_status::kFailed;
}

// A station's printer table: device names, as the options and the report
// dialog hold them, mapped to queues of the print spooler of any length. It
// is the `printer` lines of the station's settings file,
//
//   printer FEDX = FedEx-desk2
//   printer LPT1 = Epson_LQ-590
//
// kept per station, since stations on several machines have printers of
// their own. A name in the table prints as a raw job on its queue.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct PrinterLine {
  std::string name;  // the device name, as written (compared without regard to case)
  std::string queue; // the spooler's queue
  int line = 0;      // where it stands in the settings file
};
using PrinterTable = std::vector<PrinterLine>;

// The longest device name the table takes: the options' device field holds 4.
constexpr std::size_t kPrinterNameLength = 4;

// Adds the line `value` of a `printer` setting ("FEDX = FedEx-desk2"), found
// on line `line`. Returns why it cannot be taken, else an empty text.
std::string add_printer_line(PrinterTable& table, std::string_view value, int line);

// The table's line for the device name `name` (any case), or nullptr.
const PrinterLine* find_printer(const PrinterTable& table, std::string_view name);

// Why `name` cannot be the name of a spooler queue, else an empty text: it
// holds a blank, a control character, "/", "\\", "?", "#" or a quote, or it
// is empty or longer than 127 bytes.
std::string queue_name_problem(std::string_view name);

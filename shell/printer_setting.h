// The station's printer table as its settings file holds it: the `printer`
// lines of settings_path() (see printer_table.h).
#pragma once
#include "platform/print/printer_table.h"

#include <string>

struct PrinterSetting {
  PrinterTable table;
  std::string problem; // why the table cannot be used, naming the file and the line; empty when it can
};
PrinterSetting read_printer_setting();

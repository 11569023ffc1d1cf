/*
 * Collects the printer lines of the settings file into one table, all or nothing: the first
 * problem ends the reading and empties the table.
 */
#include "shell/printer_setting.h"

#include "platform/store/database_setting.h"

PrinterSetting read_printer_setting() {
  PrinterSetting s;
  const SettingFile f = read_settings_file();
  s.problem = f.problem;
  for (const SettingLine& l : setting_lines(f.text)) {
    if (!s.problem.empty()) break;
    if (l.name != "printer") continue;
    if (std::string why = add_printer_line(s.table, l.value, l.number); !why.empty())
      s.problem = settings_line(l.number) + ": " + why;
  }
  if (!s.problem.empty()) s.table.clear();
  return s;
}

// tagomatic import recipients FILE.csv [--dry-run], tagomatic export
// recipients [--with-cards] and tagomatic export log [--from DATE] [--to
// DATE]: the address book and the log in and out as CSV, on the data files
// of the working directory, while other stations work on them.
#include "data/files.h"
#include "platform/base/option_table.h"
#include "platform/base/shown_text.h"
#include "platform/secrets/owner_setting.h"
#include "platform/store/database_setting.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "shell/command_line.h"
#include "shell/command_support.h"
#include "transfer/transfer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace {

enum ImportOption { kDryRun };
constexpr OptionDecl kImportOptions[] = {
    {kDryRun, nullptr, "--dry-run", nullptr, "check every row, store nothing"},
};

// The ids tie the table below to run_export(), which tells the options apart by id and not by
// their text.
enum ExportOption { kWithCards, kFrom, kTo };
constexpr OptionDecl kExportOptions[] = {
    {kWithCards, nullptr, "--with-cards", nullptr, "the card numbers and expiry dates too"},
    {kFrom, nullptr, "--from", "DATE", "log entries from DATE on"},
    {kTo, nullptr, "--to", "DATE", "log entries up to DATE"},
};

} // namespace

int run_import(const Installation&, const std::vector<std::string>& operands) {
  const ParsedArgs a = parse_operands(kImportOptions, operands);
  if (!a.error.empty()) return usage_error("import: " + a.error);
  if (a.operands.empty()) return usage_error("import: what? 'import recipients FILE.csv'");
  if (a.operands[0] != "recipients")
    return usage_error("import: only recipients, not '" + shown_text(a.operands[0]) + "'");
  if (a.operands.size() < 2) return usage_error("import recipients: no FILE given");
  if (a.operands.size() > 2)
    return usage_error("import recipients: one FILE only, not '" + shown_text(a.operands[2]) + "' too");
  const std::string& file = a.operands[1];
  const std::string name = shown_text(file); // as messages show it
  ImportOptions options;
  // --dry-run is the only option in the table, so any option parsed must be it. A second import
  // option would need a test by id, as run_export() does.
  options.dry_run = !a.options.empty();

  if (std::string why = owner_setting_problem(); !why.empty()) {
    complain(why);
    return exit_status::kFailed;
  }
  // An empty name after data_place() means the data files of the working directory; otherwise it
  // names the database to open.
  std::string database;
  if (!data_place(database)) return exit_status::kFailed;
  // Recipients go only where the program keeps its data (a database is
  // checked by opening it).
  if (database.empty() && !std::filesystem::exists(decl::FED_CTL.name)) {
    complain(std::string("no ") + decl::FED_CTL.name +
             " here: not a working directory of tagomatic (tagomatic-setup prepares one)");
    return exit_status::kFailed;
  }
  // The order of these three matters: the service is given err and the file is given the service,
  // and they are destroyed in reverse, the file first.
  ErrorState err;
  FileService svc(err, ".", database);
  svc.set_hold_limit(60);
  KeyedFile fed_to(svc, decl::FED_TO);
  if (std::string why = open_file(fed_to, err, true); !why.empty()) {
    complain(why);
    return exit_status::kFailed;
  }

  ProgressLine progress;
  ImportEvents events;
  // Both callbacks hold references to locals of this function, so they must not be kept beyond it.
  events.bad_row = [&](int64_t line, const std::string& reasons) {
    // Ends the progress line first, so that the complaint does not run into it.
    progress.done();
    complain(name + ", line " + std::to_string(line) + ": " + reasons);
  };
  events.progress = [&](const char* pass, int64_t rows, int64_t bytes, int64_t size) {
    // Leaves before any text is built, as this may be called far more often than the line needs to
    // change.
    if (!progress.due()) return;
    // Multiplying first keeps the fraction: 300 of 1200 bytes gives 30000 / 1200 = 25, where
    // dividing first would give 0. An empty file counts as 100 and avoids a division by zero.
    const int percent = size > 0 ? int(bytes * 100 / size) : 100;
    progress.show(std::string(pass) + ": " + number(rows) + " rows, " + std::to_string(percent) + "%");
  };
  const ImportResult r = import_recipients(svc, fed_to, file, options, events);
  // Needed here as well, since a run without bad rows has not ended the line yet.
  progress.done();
  if (!r.failure.empty()) complain(r.failure);
  if (r.bad)
    complain(name + ": " + count(r.bad, "bad row", "bad rows") + " of " + number(r.rows) +
             "; nothing was stored");
  if (!r.ok()) return exit_status::kFailed;
  // The dry run is tested before the stored count, because it stores nothing and would otherwise
  // be reported as a file without recipients.
  if (options.dry_run)
    std::printf("%s: %s checked, all good; nothing stored (--dry-run)\n", name.c_str(),
                count(r.rows, "recipient", "recipients").c_str());
  else if (r.stored == 0)
    std::printf("%s: no recipients in it\n", name.c_str());
  else
    std::printf("%s: %s imported, numbers %s to %s\n", name.c_str(),
                count(r.stored, "recipient", "recipients").c_str(), number(r.first).c_str(),
                number(r.last).c_str());
  return exit_status::kOk;
}

int run_export(const Installation&, const std::vector<std::string>& operands) {
  const ParsedArgs a = parse_operands(kExportOptions, operands);
  if (!a.error.empty()) return usage_error("export: " + a.error);
  if (a.operands.empty()) return usage_error("export: what? 'export recipients' or 'export log'");
  const std::string& what = a.operands[0];
  const bool log = what == "log";
  if (!log && what != "recipients")
    return usage_error("export: recipients or log, not '" + shown_text(what) + "'");
  if (a.operands.size() > 1)
    return usage_error("export " + what + ": nothing more, not '" + shown_text(a.operands[1]) + "'");
  bool with_cards = false;
  // 0 stands for a bound that was not given and goes to export_log() as it is.
  int32_t from = 0, to = 0;
  // Options are checked in full before any file is touched. One that does not fit the chosen
  // export is refused rather than ignored, so nobody takes a whole list for a filtered one.
  for (const ParsedOption& o : a.options) {
    if (o.id == kWithCards) {
      if (log) return usage_error("export log: --with-cards is for the recipients; the log holds no cards");
      with_cards = true;
      continue;
    }
    if (!log)
      return usage_error(std::string("export recipients: ") + (o.id == kFrom ? "--from" : "--to") +
                         " is for the log");
    // The reference picks the variable to fill, so one parse and one message serve both dates.
    int32_t& day = o.id == kFrom ? from : to;
    if (!parse_date_argument(o.value, day))
      return usage_error(std::string("export log: ") + (o.id == kFrom ? "--from" : "--to") + " " +
                         shown_text(o.value) + ": not a date (YYYY-MM-DD or MM/DD/YY)");
  }

  // Only the recipients depend on the owner setting here; the log can be exported even when that
  // setting has a problem.
  if (!log) {
    if (std::string why = owner_setting_problem(); !why.empty()) {
      complain(why);
      return exit_status::kFailed;
    }
  }
  // The variable may share its name with the namespace: before "::" only namespaces and types are
  // looked up, so decl::FED_LOG still means the namespace.
  const FileDecl& decl = log ? decl::FED_LOG : decl::FED_TO;
  std::string database;
  if (!data_place(database)) return exit_status::kFailed;
  // Nothing is made where there is nothing to read.
  if (database.empty() && !std::filesystem::exists(decl.name)) {
    complain(std::string(decl.name) + ": " + std::string(err::text(err::FileNotFound)));
    return exit_status::kFailed;
  }
  ErrorState err;
  FileService svc(err, ".", database);
  KeyedFile file(svc, decl);
  if (std::string why = open_file(file, err, false); !why.empty()) {
    complain(why);
    return exit_status::kFailed;
  }
  // The rows go straight to standard output, which is why success prints no closing summary as
  // run_import() does: it would end up inside the CSV.
  const ExportResult r =
      log ? export_log(file, err, std::cout, from, to) : export_recipients(file, err, std::cout, with_cards);
  // Some rows may already have been written by now, so a reader of the output has to go by the
  // exit status.
  if (!r.ok()) {
    complain(r.failure);
    return exit_status::kFailed;
  }
  return exit_status::kOk;
}

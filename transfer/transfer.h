// The address book brought in from a CSV file, and the address book and the
// log written out as CSV: the columns are named after the record fields, the
// text is UTF-8 outside and code page 437 inside.
#pragma once
#include "data/files.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

// ---- import

struct ImportOptions {
  bool dry_run = false; // check every row, store nothing
};

// Where an import tells what it finds, as it goes.
struct ImportEvents {
  // A bad row: the line it starts on and every reason, "; " between them.
  std::function<void(int64_t line, const std::string& reasons)> bad_row;
  // Now and then: the pass ("Checking", "Storing"), rows read so far, bytes
  // read so far and the file's size.
  std::function<void(const char* pass, int64_t rows, int64_t bytes, int64_t size)> progress;
};

struct ImportResult {
  int64_t rows = 0;            // recipient rows read
  int64_t bad = 0;             // of them bad
  int64_t stored = 0;          // recipients added
  int32_t first = 0, last = 0; // their numbers
  std::string failure;         // why the file as a whole was refused or not stored; empty when not
  bool ok() const { return failure.empty() && bad == 0; }
};

// Check every row of the CSV file `path` as the recipient form checks a
// recipient and, when every row is good (and not a dry run), add them all to
// `fed_to` as one change, numbered as the recipient list numbers a new
// recipient. `fed_to` is open; nothing is stored unless the result is ok().
ImportResult import_recipients(FileService& svc, KeyedFile& fed_to, const std::string& path,
                               const ImportOptions& options, const ImportEvents& events = {});

// ---- export

struct ExportResult {
  int64_t rows = 0;
  std::string failure; // empty when everything was written
  bool ok() const { return failure.empty(); }
};

// Every recipient of `fed_to`, in number order, with a header row. The card
// number and expiry date columns (PAYMENT_LINE, EXPIRE_DATE) only when
// `with_cards`.
ExportResult export_recipients(KeyedFile& fed_to, ErrorState& err, std::ostream& out, bool with_cards);

// The log entries of `fed_log` in the order of their recipient numbers, with a
// header row; DATE is written year-month-day. With `from` or `to` (day
// numbers, 0 for none) only the entries dated from `from` to `to`, both
// included.
ExportResult export_log(KeyedFile& fed_log, ErrorState& err, std::ostream& out, int32_t from = 0,
                        int32_t to = 0);

// A date as given on the command line: year-month-day ("2026-01-05") or
// month/day/year ("1/5/26", "01/05/2026"). False when it is neither.
bool parse_date_argument(std::string_view text, int32_t& day);

// The address book and the log written out as CSV, one record a row.
#include "data/record_fields.h"
#include "platform/base/clock.h"
#include "platform/text/cp437.h"
#include "platform/text/csv.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "transfer/transfer.h"

#include <cstdio>
#include <cstring>

namespace {
// A field's text for writing: trailing blanks (the padding) dropped, in UTF-8.
std::string text_of(const void* rec, const FieldDecl& f) {
  const char* p = static_cast<const char*>(rec) + f.offset;
  // A Long is held as a binary number, copied out with memcpy because its place in the record need
  // not be aligned.
  if (f.type == FieldType::Long) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return std::to_string(v);
  }
  return cp437::str_to_utf8(pic::rtrim(pic::get(p, f.width)));
}

// Reads `file` in the order of `key` and writes a row for each record that
// `row` gives fields for (an empty vector leaves the record out).
template <class Rec, class RowOf>
ExportResult write_all(KeyedFile& file, int key, ErrorState& err, std::ostream& out,
                       const std::vector<std::string>& header, RowOf row) {
  ExportResult result;
  out << csv::row(header);
  file.set(key);
  Rec rec;
  while (!err.failed() && !file.eof()) {
    file.next(&rec);
    // A failed read leaves no record to write, so the loop ends before row sees it.
    if (err.failed()) break;
    std::vector<std::string> fields = row(rec);
    if (fields.empty()) continue;
    out << csv::row(fields);
    ++result.rows;
    if (!out) break;
  }
  if (err.failed()) result.failure = std::string(file.decl().name) + ": " + err.text;
  // Flushed before out is tested, so that a failure on the last buffered bytes is noticed too; a
  // read error already noted takes precedence.
  out.flush();
  if (result.failure.empty() && !out) result.failure = "the output could not be written";
  return result;
}

bool is_card_field(const FieldDecl& f) {
  return std::strcmp(f.name, "PAYMENT_LINE") == 0 || std::strcmp(f.name, "EXPIRE_DATE") == 0;
}

std::string iso_date(int32_t day) {
  int y, m, d;
  civil_from_day(day, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}
} // namespace

ExportResult export_recipients(KeyedFile& fed_to, ErrorState& err, std::ostream& out, bool with_cards) {
  std::vector<const FieldDecl*> columns;
  std::vector<std::string> header;
  // The first field, the record number, is left out. Columns and header grow together, so a card
  // field skipped here is missing from both and each value stays under its own name.
  for (const FieldDecl& f : kRecFields.subspan(1)) {
    if (is_card_field(f) && !with_cards) continue;
    columns.push_back(&f);
    header.push_back(f.name);
  }
  return write_all<RecRecord>(fed_to, keys::REC_R_NUM_KEY, err, out, header, [&](const RecRecord& r) {
    std::vector<std::string> fields;
    if (is_placeholder(r)) return fields; // a recipient still being typed in
    for (const FieldDecl* f : columns)
      fields.push_back(text_of(&r, *f));
    return fields;
  });
}

ExportResult export_log(KeyedFile& fed_log, ErrorState& err, std::ostream& out, int32_t from, int32_t to) {
  std::vector<std::string> header;
  for (const FieldDecl& f : kLogFields)
    header.push_back(f.name);
  const FieldDecl& date_field = *find_field(kLogFields, "DATE");
  return write_all<LogRecord>(fed_log, keys::LOG_REC_NUM_KEY, err, out, header, [&](const LogRecord& r) {
    std::vector<std::string> fields;
    int32_t day = 0;
    const bool dated = pic::parse_mdy(pic::get(r.DATE), day) && day != 0;
    // A bound of 0 is no bound, and both bounds are inclusive: with from 100 and to 0, day 99 is
    // left out and day 100 is kept. Once either bound is given, a record without a usable date is
    // left out; with neither, it is written with its date text merely trimmed.
    if ((from || to) && (!dated || (from && day < from) || (to && day > to))) return fields;
    for (const FieldDecl& f : kLogFields) {
      if (&f == &date_field && dated)
        fields.push_back(iso_date(day));
      else
        fields.push_back(pic::trim(text_of(&r, f)));
    }
    return fields;
  });
}

bool parse_date_argument(std::string_view text, int32_t& day) {
  int y, m, d;
  char tail;
  const std::string s(text);
  // The %c catches anything after the day, which makes the count 4, and the length of 10 demands
  // the padding zeros: 2024-03-05 passes, while 2024-3-5 has 8 characters and, having no slash, is
  // refused below.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 && s.size() == 10) {
    if (!valid_date(y, m, d)) return false;
    day = day_number(y, m, d);
    return true;
  }
  int32_t v = 0;
  // Parsed into v so that day stays unchanged on a refusal. Day 0 is refused because export_log
  // would take it as no bound.
  if (s.find('/') == std::string::npos || !pic::parse_mdy(s, v) || v == 0) return false;
  day = v;
  return true;
}

// The import of recipients: the first pass reads the file, checks every row
// and keeps the recipients of good rows aside in a temporary file; only when
// every row is good does the second pass add them, all in one change, so
// that other stations are kept waiting only while the checked recipients are
// being stored. The file streams through a piece at a time.
#include "data/record_fields.h"
#include "forms/address.h"
#include "forms/recipient_rules.h"
#include "platform/secrets/cipher.h"
#include "platform/text/cp437.h"
#include "platform/text/csv.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "transfer/import_aside.h"
#include "transfer/messages.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {
using import_aside::Aside;
using import_aside::kRun;
using import_aside::kSpoolRun;
using import_aside::spool_failure;
using transfer_text::shown;

constexpr size_t kChunk = 1 << 16;
constexpr int64_t kProgressRows = 4096; // rows between two progress calls
constexpr size_t kListed = 5;           // faults of the header listed at most

// The longest field text looked at: no field is wider than this in UTF-8.
constexpr csv::Limits kLimits{4096, 256};

// The recipient fields a file may name: every field but the number, which the
// import gives.
std::span<const FieldDecl> importable() { return kRecFields.subspan(1); }

std::string column_names() {
  std::string s;
  for (const FieldDecl& f : importable())
    s += (s.empty() ? "" : ", ") + std::string(f.name);
  return s;
}

const RecipientField& rule_of(const FieldDecl& f) {
  for (const RecipientField& r : recipient_fields())
    if (r.var.offset == f.offset) return r;
  // Every field but the number is on the recipient form.
  static const RecipientField none{};
  return none;
}

const FieldDecl& field_at(int offset) {
  for (const FieldDecl& f : kRecFields)
    if (f.offset == offset) return f;
  return kRecFields[0];
}

// A choice as a file may give it: its text or its text cut to the field,
// either in capitals; and the value stored.
struct Choice {
  std::string full, cut, stored;
};

struct Column {
  const FieldDecl* field;
  const RecipientField* rule;
  std::vector<Choice> choices;
};

Column column_of(const FieldDecl* d) {
  Column c{d, d ? &rule_of(*d) : nullptr, {}};
  if (d)
    for (const std::string& text : c.rule->choices) {
      const std::string stored = choice_value(*c.rule, text);
      c.choices.push_back({pic::upper(text), pic::upper(pic::rtrim(stored)), pic::rtrim(stored)});
    }
  return c;
}

// The columns named by the header row, or the reasons it is refused.
std::string read_header(const csv::Row& row, std::vector<Column>& columns) {
  if (!row.fault.empty()) return "line " + std::to_string(row.line) + ": " + row.fault;
  if (row.count > importable().size())
    return "line " + std::to_string(row.line) + ": the header names " + std::to_string(row.count) +
           " columns, but a recipient has " + std::to_string(importable().size()) + " fields (" +
           column_names() + ")";
  std::vector<std::string> faults;
  for (size_t i = 0; i < row.fields.size(); ++i) {
    const csv::Field& f = row.fields[i];
    const std::string name = pic::upper(pic::trim(f.text));
    const std::string where = "column " + std::to_string(i + 1);
    const FieldDecl* d = find_field(importable(), name);
    if (name.empty()) {
      faults.push_back(where + " has no name");
    } else if (name == kRecFields[0].name) {
      faults.push_back(std::string(kRecFields[0].name) + " (" + where +
                       ") cannot be imported: new recipients get new numbers");
    } else if (!d) {
      faults.push_back("unknown column \"" + shown(f.text) + "\" (" + where + ")");
    } else {
      bool twice = false;
      for (const Column& c : columns)
        twice = twice || c.field == d;
      if (twice) faults.push_back(std::string(d->name) + " is named twice (" + where + ")");
    }
    columns.push_back(column_of(d));
  }
  if (faults.empty()) return {};
  std::string s = "line " + std::to_string(row.line) + ": ";
  for (size_t i = 0; i < faults.size() && i < kListed; ++i)
    s += (i ? "; " : "") + faults[i];
  if (faults.size() > kListed) s += "; and " + std::to_string(faults.size() - kListed) + " more";
  return s + ". The columns are " + column_names();
}

// One field of a row into the record, as the form would take it: letters in
// capitals and leading blanks removed where the form does that, a choice
// field's value one of its choices, nothing longer than the field. A field
// taken `by_digits` (a USA phone) keeps its digits only, however it is
// punctuated, and must hold as many as the form takes. Returns the reason
// when the text cannot be taken.
std::string take_field(const csv::Field& f, const Column& c, RecRecord& r, bool by_digits = false) {
  const char* name = c.field->name;
  const int width = c.field->width;
  if (f.cut()) return std::string(name) + " is longer than " + std::to_string(width) + " characters";
  std::string text;
  // Printable ASCII is the same in code page 437: most fields are only that.
  if (std::all_of(f.text.begin(), f.text.end(), [](char ch) { return ch >= ' ' && ch < 127; })) {
    text = f.text;
  } else {
    text.reserve(f.text.size());
    const cp437::Utf8Fault fault = cp437::from_utf8(f.text, text);
    if (fault.kind == cp437::Utf8Fault::NotUtf8) return std::string(name) + " is not UTF-8 text";
    if (fault.kind == cp437::Utf8Fault::NoByte)
      return std::string(name) + " holds " + transfer_text::character(fault.code) + ", which it cannot hold";
  }
  const unsigned flags = c.rule->flags;
  std::string_view v = text;
  while (!v.empty() && v.back() == ' ')
    v.remove_suffix(1);
  if (flags & kLeft)
    while (!v.empty() && v.front() == ' ')
      v.remove_prefix(1);
  if (flags & kUpper) {
    text = pic::upper(v);
    v = text;
  }
  if (by_digits) {
    if (!usa_phone_digits_ok(v)) {
      const size_t n = pic::pattern_digits(v).size();
      return std::string(name) + " \"" + shown(f.text) + "\" has " + std::to_string(n) +
             (n == 1 ? " digit" : " digits") + "; a USA phone has 7 or 10";
    }
    text = pic::pattern_digits(v);
    v = text;
  }
  if (!c.choices.empty() && !v.empty()) {
    const std::string want = pic::upper(v);
    const Choice* found = nullptr;
    for (const Choice& choice : c.choices)
      if (want == choice.full || want == choice.cut) {
        found = &choice;
        break;
      }
    if (!found) {
      std::string list;
      for (const std::string& choice : c.rule->choices)
        list += (list.empty() ? "" : ", ") + choice;
      return std::string(name) + " is \"" + shown(f.text) + "\", not one of " + list;
    }
    v = found->stored;
  }
  if (v.size() > size_t(width))
    return std::string(name) + " is " + std::to_string(v.size()) + " characters long; it holds " +
           std::to_string(width);
  // The record is blank: the text goes in front of the padding.
  std::memcpy(reinterpret_cast<char*>(&r) + c.field->offset, v.data(), v.size());
  return {};
}

// A data row as a recipient, or the reasons it is bad.
std::string take_row(const csv::Row& row, const std::vector<Column>& columns, RecRecord& r) {
  if (!row.fault.empty()) return row.fault;
  if (row.count != columns.size())
    return std::to_string(row.count) + (row.count == 1 ? " field" : " fields") + ", but the header names " +
           std::to_string(columns.size()) + (columns.size() == 1 ? " column" : " columns");
  blank(r);
  std::string reasons;
  auto add = [&](const std::string& why) { reasons += (reasons.empty() ? "" : "; ") + why; };
  // The phone after the country, which says whether it goes by its digits.
  std::optional<size_t> phone;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].field->offset == int(offsetof(RecRecord, R_PHONE))) {
      phone = i;
      continue;
    }
    if (std::string why = take_field(row.fields[i], columns[i], r); !why.empty()) add(why);
  }
  if (phone) {
    const bool usa = is_usa(r.R_COUNTRY, sizeof r.R_COUNTRY);
    if (std::string why = take_field(row.fields[*phone], columns[*phone], r, usa); !why.empty()) add(why);
  }
  if (!reasons.empty()) return reasons;
  // The form's checks, in its field order.
  for (const RecipientField& f : recipient_fields()) {
    switch (check_recipient_field(r, f.id)) {
    case FieldCheck::Ok:
    case FieldCheck::Reformatted: break;
    case FieldCheck::NeedsNameOrCompany:
      add("R_NAME and R_COMPANY are both blank: a recipient needs a name or a company");
      break;
    case FieldCheck::TooManyDigits:
      add(std::string(field_at(f.var.offset).name) + " has more digits than its pattern holds");
      break;
    case FieldCheck::PhoneDigits: // taken by its digits above: never here
      add(std::string(field_at(f.var.offset).name) + " has neither 7 nor 10 digits");
      break;
    }
  }
  return reasons;
}

// The file streamed through a CSV reader.
struct Stream {
  int64_t size = 0;
  std::string failure;
};

Stream stream_file(const std::string& path, csv::Reader& reader, const std::function<bool(int64_t)>& go_on) {
  Stream s;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    s.failure = shown(path, std::string::npos) + ": no such file";
    return s;
  }
  if (!std::filesystem::is_regular_file(status)) {
    s.failure = shown(path, std::string::npos) + ": not a file";
    return s;
  }
  s.size = int64_t(std::filesystem::file_size(path, ec));
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    s.failure = shown(path, std::string::npos) + ": cannot be read";
    return s;
  }
  std::vector<char> buf(kChunk);
  int64_t done = 0;
  bool first = true;
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    const auto n = size_t(in.gcount());
    if (n == 0) break;
    std::string_view bytes(buf.data(), n);
    if (first) {
      first = false;
      if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        s.failure = shown(path, std::string::npos) + " is UTF-16 text; save it as UTF-8";
        return s;
      }
      // A byte order mark, as spreadsheets write it, is not text.
      if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    }
    reader.feed(bytes);
    done += int64_t(n);
    if (!go_on(done)) return s;
  }
  if (in.bad()) {
    s.failure = shown(path, std::string::npos) + ": cannot be read";
    return s;
  }
  reader.finish();
  return s;
}

// The rows of the first pass: the header, then every data row.
struct Rows {
  const ImportEvents& events;
  const char* pass;
  std::vector<Column> columns;
  bool header_seen = false;
  std::string header_fault;
  int64_t rows = 0, bad = 0;
  int64_t bytes = 0, size = 0;

  // Returns the recipient of a good data row through `r`; false for the
  // header, empty lines and bad rows.
  bool take(const csv::Row& row, RecRecord& r) {
    if (row.empty_line() || !header_fault.empty()) return false;
    if (!header_seen) {
      header_seen = true;
      header_fault = read_header(row, columns);
      return false;
    }
    ++rows;
    if (events.progress && rows % kProgressRows == 0) events.progress(pass, rows, bytes, size);
    const std::string why = take_row(row, columns, r);
    if (why.empty()) return true;
    ++bad;
    if (events.bad_row) events.bad_row(row.line, why);
    return false;
  }
};

} // namespace

ImportResult import_recipients(FileService& svc, KeyedFile& fed_to, const std::string& path,
                               const ImportOptions& options, const ImportEvents& events) {
  ImportResult result;
  ErrorState& err = svc.err();

  // Pass 1: check, keeping the good rows' recipients aside.
  Rows check{events, "Checking"};
  RecRecord r;
  Aside aside(fed_to, err, options.dry_run);
  csv::Reader checker(
      [&](const csv::Row& row) {
        if (check.take(row, r) && check.bad == 0) aside.add(r);
      },
      kLimits);
  const Stream first = stream_file(path, checker, [&](int64_t done) {
    check.bytes = done;
    return check.header_fault.empty();
  });
  check.size = first.size;
  result.rows = check.rows;
  result.bad = check.bad;
  if (!first.failure.empty()) {
    result.failure = first.failure;
    return result;
  }
  if (!check.header_fault.empty()) {
    result.failure = shown(path, std::string::npos) + ", " + check.header_fault;
    return result;
  }
  if (!check.header_seen) {
    result.failure = shown(path, std::string::npos) + " is empty: its first line must name the columns (" +
                     column_names() + ")";
    return result;
  }
  if (check.bad || options.dry_run || check.rows == 0) {
    aside.abandon();
    if (events.progress) events.progress(check.pass, check.rows, first.size, first.size);
    return result;
  }
  if (std::string why = aside.finish(check.rows); !why.empty()) {
    result.failure = why + "; nothing was stored";
    return result;
  }
  if (events.progress) events.progress(check.pass, check.rows, first.size, first.size);

  // Pass 2: store, as one change.
  FileChange change(svc);
  if (err.failed()) {
    result.failure = std::string(fed_to.decl().name) + ": " + err.text;
    return result;
  }
  const char* storing = "Storing";
  if (events.progress) events.progress(storing, 0, 0, first.size);
  std::string failure;
  auto failed = [&] { return std::string(fed_to.decl().name) + ": " + err.text; };
  int32_t number = 0;
  if (aside.staging()) {
    // Staged for the numbers that come next, unless another station added
    // meanwhile.
    if ((number = new_recipient_number(fed_to, err)) == 0) failure = failed();
    int64_t added = 0;
    if (failure.empty() && number == aside.first_number()) fed_to.add_staged(added);
    if (err.failed()) failure = failed();
    if (added > 0) {
      result.stored = added;
      result.first = number;
      result.last = number + int32_t(added) - 1;
    }
  }
  if (failure.empty() && result.stored < check.rows) {
    fed_to.expect_adds(check.rows);
    if (err.failed()) failure = failed();
  }
  // From the spool (a database's file) in longer runs: each costs the server
  // a statement and a savepoint of its own, fewer go in faster.
  const int run_size = aside.staging() ? kRun : kSpoolRun;
  std::vector<RecRecord> run(static_cast<size_t>(run_size));
  int64_t next_progress = kProgressRows;
  while (failure.empty() && result.stored < check.rows) {
    const int n = aside.read(run.data(), run_size);
    if (n == 0) break;
    for (int at = 0; at < n && failure.empty();) {
      if (number == 0 && (number = new_recipient_number(fed_to, err)) == 0) {
        failure = failed();
        break;
      }
      for (int i = at; i < n; ++i)
        run[size_t(i)].REC_NUM = number + (i - at);
      int added = 0;
      fed_to.add_run(&run[size_t(at)], n - at, added);
      if (added > 0) {
        if (!result.first) result.first = number;
        result.last = number + added - 1;
        result.stored += added;
        number += added;
        at += added;
      }
      // Another station took the number: work it out again.
      if (err.code == err::DuplicateKey)
        number = 0;
      else if (err.failed())
        failure = failed();
    }
    cipher::wipe(run.data(), run.size() * sizeof run[0]);
    if (events.progress && result.stored >= next_progress) {
      next_progress += kProgressRows;
      events.progress(storing, result.stored, first.size * result.stored / check.rows, first.size);
    }
  }
  if (failure.empty() && !aside.failure().empty()) failure = aside.failure();
  if (failure.empty() && result.stored != check.rows) failure = spool_failure(err::IoError);
  if (failure.empty()) {
    if (events.progress) events.progress(storing, check.rows, first.size, first.size);
    change.commit();
    if (err.failed()) failure = failed();
  } else {
    change.undo();
  }
  if (!failure.empty()) {
    result.failure = failure + "; nothing was stored";
    result.stored = 0;
    result.first = result.last = 0;
  }
  return result;
}

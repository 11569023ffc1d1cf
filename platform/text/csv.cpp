/*
 * Parses comma-separated bytes with a state machine and writes fields and rows back out. Bytes may
 * arrive split anywhere between feed calls, because the state, the open field and the open row
 * live in the Reader. Bytes gather in field_, end_field moves it into row_, and end_row hands row_
 * to the sink and clears it. finish must follow the last feed, or a row without a line end is
 * never delivered.
 */
#include "platform/text/csv.h"

#include <algorithm>

namespace csv {

Reader::Reader(Sink sink, Limits limits) : sink_(std::move(sink)), limits_(limits) {}

void Reader::add_byte(char c) {
  ++field_.bytes;
  if (field_.text.size() < limits_.max_field_bytes) field_.text.push_back(c);
}

void Reader::add_run(const char* p, size_t n) {
  field_.bytes += n;
  // The inner min keeps the unsigned subtraction from wrapping. With a limit of 4, 3 bytes held
  // and a run of 5, room is 1: one byte is stored while the length grows by 5.
  const size_t room = limits_.max_field_bytes - std::min(field_.text.size(), limits_.max_field_bytes);
  field_.text.append(p, std::min(n, room));
}

void Reader::end_field() {
  // A field past the limit is dropped but still counted, so count can exceed fields.size().
  if (row_.fields.size() < limits_.max_fields) row_.fields.push_back(std::move(field_));
  ++row_.count;
  field_ = Field{};
}

void Reader::end_row() {
  // The sink gets a reference to row_, which is emptied right after the call, so it must copy
  // whatever it keeps.
  sink_(row_);
  row_.fields.clear();
  row_.count = 0;
  row_.fault.clear();
  row_open_ = false;
}

void Reader::fail(const char* why) {
  // The faulty field has not passed through end_field, hence the + 1: in a,b"c the count is 1 and
  // the message names field 2. Fields already completed stay in the row.
  row_.fault = std::string(why) + " (field " + std::to_string(row_.count + 1) + ")";
  field_ = Field{};
  state_ = State::Skip;
}

namespace {
// The end of the run of bytes from `p` that are none of the three or four
// bytes a state stops at.
const char* run_end(const char* p, const char* end, char a, char b, char c, char d) {
  while (p < end && *p != a && *p != b && *p != c && *p != d)
    ++p;
  return p;
}
} // namespace

void Reader::feed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const char c = *p;
    if (state_ == State::AfterCr || state_ == State::SkipAfterCr) {
      // CR LF is one line end.
      state_ = State::FieldStart;
      // The state outlives feed, so an LF that opens the next piece is still swallowed here and
      // does not produce an empty row.
      if (c == '\n') {
        last_ = c;
        ++p;
        continue;
      }
    }
    if (!row_open_) {
      row_.line = line_;
      row_open_ = true;
    }
    // Runs of plain bytes go in at once.
    const char* q = p;
    if (state_ == State::FieldStart || state_ == State::Unquoted) {
      // A quote or separator as first byte gives an empty run and leaves FieldStart as it is,
      // which the switch needs to tell an opening quote from a stray one.
      q = run_end(p, end, ',', '\r', '\n', '"');
      if (q > p) state_ = State::Unquoted;
    } else if (state_ == State::Quoted) {
      q = run_end(p, end, '"', '\r', '\n', '"');
    } else if (state_ == State::Skip) {
      q = run_end(p, end, '\r', '\n', '\r', '\n');
    }
    if (q > p) {
      if (state_ != State::Skip) add_run(p, size_t(q - p));
      last_ = q[-1];
      p = q;
      continue;
    }
    ++p;
    switch (state_) {
    case State::FieldStart:
    case State::Unquoted:
    case State::QuoteInQuoted:
      if (c == ',') {
        end_field();
        state_ = State::FieldStart;
      } else if (c == '\r' || c == '\n') {
        end_field();
        end_row();
        ++line_;
        state_ = c == '\r' ? State::AfterCr : State::FieldStart;
      } else if (c == '"') {
        if (state_ == State::FieldStart) {
          field_.quoted = true;
          state_ = State::Quoted;
        } else if (state_ == State::QuoteInQuoted) {
          // The quote before this one only moved the state here and stored nothing, so a doubled
          // quote adds a single byte.
          add_byte('"');
          state_ = State::Quoted;
        } else {
          fail("a double quote inside a field that does not begin with one");
        }
      } else if (state_ == State::QuoteInQuoted) {
        fail("text after the closing quote of a field");
      } else {
        add_byte(c);
        state_ = State::Unquoted;
      }
      break;
    case State::Quoted:
      if (c == '"') {
        state_ = State::QuoteInQuoted;
        break;
      }
      // A line break inside quotes is part of the field; CR LF counts once.
      if (c == '\r' || (c == '\n' && !(field_.bytes > 0 && last_ == '\r'))) ++line_;
      add_byte(c);
      break;
    case State::Skip:
      if (c == '\r' || c == '\n') {
        end_row();
        ++line_;
        state_ = c == '\r' ? State::SkipAfterCr : State::FieldStart;
      }
      break;
    case State::AfterCr:
    case State::SkipAfterCr: break;
    }
    last_ = c;
  }
}

void Reader::finish() {
  switch (state_) {
  case State::Quoted:
    row_.fault = "a quoted field is not closed (field " + std::to_string(row_.count + 1) + ")";
    field_ = Field{};
    end_row();
    break;
  case State::Unquoted:
  case State::QuoteInQuoted:
    end_field();
    end_row();
    break;
  case State::FieldStart:
    // "a," at the very end still has its empty last field.
    if (row_open_) {
      end_field();
      end_row();
    }
    break;
  case State::Skip: end_row(); break;
  case State::AfterCr:
  case State::SkipAfterCr: break;
  }
  // The Reader can be fed again after this, but line_ is not reset and numbering carries on.
  state_ = State::FieldStart;
}

std::vector<Row> read_all(std::string_view bytes, Limits limits) {
  std::vector<Row> rows;
  Reader r([&](const Row& row) { rows.push_back(row); }, limits);
  r.feed(bytes);
  r.finish();
  return rows;
}

std::string field(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // The text a"b comes out as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// An empty vector gives a bare CR LF, which Reader reads back as one empty field.
std::string row(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += field(fields[i]);
  }
  out += "\r\n";
  return out;
}

} // namespace csv

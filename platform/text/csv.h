// Comma-separated values (RFC 4180), read and written a piece at a time so
// that a file of any size, or a line of any length, passes through a bounded
// amount of memory.
//
// Reading: fields are separated by commas and rows by CR LF, LF or a lone CR.
// A field that starts with a double quote runs to the next lone double quote
// and may hold commas, line breaks and doubled quotes (one quote each). A
// quote inside an unquoted field, or anything but a comma or a line end after
// a closing quote, is a fault of the row: the rest of its line is skipped and
// reading goes on with the next line. A row is handed on when its line end
// (or the end of the input) is reached. Of each row only the first
// `max_fields` fields and of each field only its first `max_field_bytes`
// bytes are kept; the counts say how many there were.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace csv {

struct Field {
  std::string text;   // its first max_field_bytes bytes, quotes undone
  uint64_t bytes = 0; // its whole length
  bool quoted = false;
  bool cut() const { return bytes > text.size(); }
};

struct Row {
  int64_t line = 0;          // the line it starts on, from 1
  std::vector<Field> fields; // the first max_fields fields
  uint64_t count = 0;        // fields in the row, kept or not
  std::string fault;         // what is wrong with its syntax; empty when nothing
  // An empty line: one empty, unquoted field and no fault.
  bool empty_line() const { return count == 1 && fault.empty() && !fields[0].quoted && fields[0].bytes == 0; }
};

struct Limits {
  size_t max_field_bytes = 1024;
  size_t max_fields = 256;
};

class Reader {
public:
  using Sink = std::function<void(const Row&)>;
  explicit Reader(Sink sink, Limits limits = {});

  // Take the next bytes of the input; every row completed by them goes to
  // the sink before feed returns.
  void feed(std::string_view bytes);
  // The input has ended: a last row without a line end goes to the sink (a
  // quoted field still open is its fault).
  void finish();

  // Lines begun so far (a line break inside a quoted field counts too).
  int64_t lines() const { return line_; }

private:
  enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterCr, Skip, SkipAfterCr };
  void start_row();
  void end_field();
  void end_row();
  void add_byte(char c);
  void add_run(const char* p, size_t n);
  void fail(const char* why);

  Sink sink_;
  Limits limits_;
  State state_ = State::FieldStart;
  Row row_;
  Field field_;
  bool row_open_ = false; // bytes of the current row have been read
  char last_ = 0;         // the byte before
  int64_t line_ = 1;
};

// Every row of `bytes`, as a Reader hands them on.
std::vector<Row> read_all(std::string_view bytes, Limits limits = {});

// One field for writing: quoted (with its quotes doubled) when it holds a
// comma, a quote, a CR or an LF, or starts or ends with a blank.
std::string field(std::string_view text);
// A row for writing: its fields joined by commas, ended by CR LF.
std::string row(const std::vector<std::string>& fields);

} // namespace csv

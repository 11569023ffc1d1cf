// libFuzzer target for the CSV reader and the UTF-8 conversion behind the
// recipient import: any bytes a file may hold. The rows must not depend on
// how the bytes were split into pieces; line numbers only grow; nothing kept
// passes the limits; a row read without a fault keeps all its fields (an
// unquoted one holds no comma, quote or line end) and writes and reads back
// the same; every field converts or names the byte where it stops, and what
// it converts to is printable text that converts back to itself.
//
// Input: the first byte sets the piece size for the second reading (1 to
// 256 bytes); the rest is the file.
#include "fuzz/check.h"
#include "platform/text/cp437.h"
#include "platform/text/csv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {
constexpr csv::Limits kLimits{64, 16};

using fuzz::check;

bool printable(char c) {
  const auto b = uint8_t(c);
  return (b >= 32 && b < 127) || (b >= 128 && b < 255);
}

bool same(const csv::Row& a, const csv::Row& b) {
  if (a.line != b.line || a.count != b.count || a.fault != b.fault || a.fields.size() != b.fields.size())
    return false;
  for (size_t i = 0; i < a.fields.size(); ++i)
    if (a.fields[i].text != b.fields[i].text || a.fields[i].bytes != b.fields[i].bytes ||
        a.fields[i].quoted != b.fields[i].quoted)
      return false;
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = size_t(data[0]) + 1;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<csv::Row> whole = csv::read_all(file, kLimits);
  std::vector<csv::Row> pieces;
  csv::Reader r([&](const csv::Row& row) { pieces.push_back(row); }, kLimits);
  for (size_t at = 0; at < file.size(); at += piece)
    r.feed(file.substr(at, piece));
  r.finish();
  check(whole.size() == pieces.size(), "as many rows whatever the pieces");

  int64_t line = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    const csv::Row& row = whole[i];
    check(same(row, pieces[i]), "the same rows whatever the pieces");
    check(row.line > line && row.line <= r.lines(), "line numbers grow");
    line = row.line;
    check(row.fields.size() <= kLimits.max_fields && row.fields.size() <= row.count,
          "no more fields than the limit");
    if (row.fault.empty())
      check(row.count >= 1 && row.fields.size() == std::min<uint64_t>(row.count, kLimits.max_fields),
            "a row without a fault keeps its first fields");
    bool whole_row = row.fault.empty() && row.fields.size() == row.count;
    std::vector<std::string> texts;
    for (const csv::Field& f : row.fields) {
      check(f.text.size() <= kLimits.max_field_bytes && f.text.size() <= f.bytes,
            "no field passes the limit");
      if (row.fault.empty() && !f.quoted)
        check(f.text.find_first_of(",\"\r\n") == std::string::npos,
              "an unquoted field holds no comma, quote or line end");
      whole_row = whole_row && !f.cut();
      texts.push_back(f.text);
      std::string out;
      const cp437::Utf8Fault fault = cp437::from_utf8(f.text, out);
      check(std::all_of(out.begin(), out.end(), printable), "text converts to printable bytes only");
      if (fault.kind == cp437::Utf8Fault::None) {
        check(out.size() <= f.text.size(), "a character takes at least one byte");
        std::string back;
        check(cp437::from_utf8(cp437::str_to_utf8(out), back).kind == cp437::Utf8Fault::None && back == out,
              "converted text converts back to itself");
      } else {
        check(fault.offset < f.text.size() && out.size() <= fault.offset,
              "a fault names a byte of the field");
      }
    }
    if (whole_row && row.count > 0) {
      const std::vector<csv::Row> back = csv::read_all(csv::row(texts), kLimits);
      check(back.size() == 1 && back[0].fault.empty() && back[0].count == row.count,
            "a row writes as one row");
      for (size_t k = 0; k < texts.size(); ++k)
        check(back[0].fields[k].text == texts[k], "a row reads back the same");
    }
  }
  return 0;
}

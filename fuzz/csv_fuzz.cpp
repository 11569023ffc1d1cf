// libFuzzer target for the CSV reader and the UTF-8 conversion behind the
// recipient import: any bytes a file may hold. The rows must not depend on
// how the bytes were split into pieces; line numbers only grow; nothing kept
// passes the limits; a row read without a fault writes and reads back the
// same; every field converts or names the byte where it stops.
//
// Input: the first byte sets the piece size for the second reading (1 to
// 256 bytes); the rest is the file.
#include "platform/cp437.h"
#include "platform/csv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {
constexpr csv::Limits kLimits{64, 16};

void check(bool ok) {
  if (!ok) std::abort();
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
  check(whole.size() == pieces.size());

  int64_t line = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    const csv::Row& row = whole[i];
    check(same(row, pieces[i]));
    check(row.line > line);
    line = row.line;
    check(row.fields.size() <= kLimits.max_fields && row.fields.size() <= row.count);
    bool whole_row = row.fault.empty() && row.fields.size() == row.count;
    std::vector<std::string> texts;
    for (const csv::Field& f : row.fields) {
      check(f.text.size() <= kLimits.max_field_bytes && f.text.size() <= f.bytes);
      whole_row = whole_row && !f.cut();
      texts.push_back(f.text);
      std::string out;
      const cp437::Utf8Fault fault = cp437::from_utf8(f.text, out);
      check(out.size() <= f.text.size());
      check(fault.kind == cp437::Utf8Fault::None ? true : fault.offset < f.text.size());
    }
    if (whole_row && row.count > 0) {
      const std::vector<csv::Row> back = csv::read_all(csv::row(texts), kLimits);
      check(back.size() == 1 && back[0].fault.empty() && back[0].count == row.count);
      for (size_t k = 0; k < texts.size(); ++k)
        check(back[0].fields[k].text == texts[k]);
    }
  }
  return 0;
}

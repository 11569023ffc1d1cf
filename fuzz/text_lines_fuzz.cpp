// libFuzzer target for the viewer's line reader: any text file (carriage
// returns, tabs, Ctrl-Z, NUL bytes, long lines) read line by line as the
// viewer indexes it, with any buffer size. Every line comes where the bytes
// say it starts, laid out as one line read at that position is, drawable
// (255 columns, no control byte), and the scanner's quick search agrees with
// a search of the laid-out line.
//
// Input: byte 0 picks the buffer size, byte 1 where reading starts (a share
// of the file) and whether lines are read for a search, byte 2 the search
// text's length (up to 25) and whether it is taken from the file itself (so
// that it occurs, anywhere in a line), then the search text (or, when taken
// from the file, its first byte says where), then the file.
#include "fuzz/check.h"
#include "fuzz/text_model.h"
#include "platform/text/text_lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t block = fuzz::block_size(data[0]);
  const bool for_search = (data[1] & 1) != 0;
  const size_t needle_len = std::min<size_t>((data[2] & 0x7F) % 26, size - 3);
  std::string_view needle(reinterpret_cast<const char*>(data + 3), needle_len);
  const std::string_view text(reinterpret_cast<const char*>(data + 3 + needle_len), size - 3 - needle_len);
  if ((data[2] & 0x80) && needle_len > 0)
    needle = text.substr(std::min(text.size(), text.size() * uint8_t(needle[0]) / 256), needle_len);
  const size_t from = (data[1] >> 1) == 0 ? 0 : text.size() * (data[1] >> 1) / 127;

  static fuzz::MemFile file;
  file.set(text);
  TextFile f(file.path());
  check(f.is_open(), "a regular file opens");
  const LineMatcher match(needle);
  LineScanner scan(f, int64_t(from), block);

  const size_t text_end = std::min(text.size(), text.find(fuzz::kCtrlZ, from));
  size_t at = from; // where the next line must start
  size_t lines = 0;
  ScannedLine l;
  while (scan.next(l, for_search)) {
    check(at < text_end, "no line after the end of the text");
    check(l.start == int64_t(at), "a line starts after the line feed before it");
    const size_t e = fuzz::line_end(text, at);
    at = e < text_end ? e + 1 : text_end;
    check(scan.position() == int64_t(at), "reading goes on after the line feed");
    check(++lines <= text.size(), "no more lines than bytes");

    Line shown, read;
    scan.render(l, shown);
    f.read_line_at(l.start, read);
    fuzz::check_drawable(shown);
    check(fuzz::same(shown, fuzz::expected_line(text, size_t(l.start))),
          "a line is laid out as its bytes say");
    check(fuzz::same(shown, read), "a line reads the same by its position");
    check(l.empty == (shown.length() == 0), "a line is empty when it shows nothing");
    if (for_search && !l.empty)
      check(scan.matches(l, match) == match.in(shown), "the quick search finds what the line shows");
  }
  check(f.error() == 0, "no read error");
  check(at >= text_end, "every line of the text is read");
  return 0;
}

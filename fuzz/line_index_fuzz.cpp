// libFuzzer target for the viewer's line index over a file that changes
// while it is shown (another program writes the report, cuts it, or grows
// it). The viewer's steps are played in any order: index forward a number of
// lines (runs of empty lines kept to two), read an indexed line again,
// search from an indexed line; between them, or between two lines read,
// cut, grow or overwrite the file. The index only grows, always forward; a
// line read by its position is what the file holds there now, drawable, and
// empty past the end.
//
// Input: byte 0 picks the buffer size, then the file's first contents (up to
// a 0xFF byte), then steps: a step byte and its argument bytes.
#include "fuzz/check.h"
#include "fuzz/text_model.h"
#include "platform/text/text_lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using fuzz::check;

namespace {

struct Input {
  const uint8_t* p;
  const uint8_t* end;
  bool more() const { return p < end; }
  uint8_t byte() { return p < end ? *p++ : 0; }
  std::string_view bytes(size_t n) {
    n = std::min(n, size_t(end - p));
    std::string_view s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
};

// The viewer's index: the lines' starts (logs/viewer.cpp keeps them in a
// file), and the indexing that goes on where it stopped, as the viewer's.
struct Index {
  std::vector<int64_t> starts;
  std::vector<bool> empty; // whether the line was empty when indexed
  ForwardIndex forward;
};

struct Run {
  fuzz::MemFile file;
  std::string text; // what the file holds now
  size_t block = LineScanner::kBlock;
  Index ix;
};

// The file is cut or grows (by the input's next bytes).
void change(Run& r, Input& in) {
  const uint8_t how = in.byte();
  if (how & 1) {
    const size_t to = r.text.size() * (how >> 1) / 128;
    r.text.resize(to);
    r.file.resize(to);
  } else {
    const std::string_view more = in.bytes(how >> 1);
    r.file.write_at(r.text.size(), more);
    r.text += more;
  }
}

// A line the scanner gave, checked against the file's bytes now (unless the
// file has changed under the scanner, which may still hold the bytes that
// were there before).
void check_scanned(Run& r, LineScanner& scan, const ScannedLine& l, Line& shown, bool moved = false) {
  scan.render(l, shown);
  fuzz::check_drawable(shown);
  check(l.empty == (shown.length() == 0), "a line is empty when it shows nothing");
  if (!moved)
    check(fuzz::same(shown, fuzz::expected_line(r.text, size_t(l.start))),
          "a line is laid out as its bytes say");
}

// The lines the indexing passed over from `from` to `to`: empty ones only.
void skipped_are_empty(const Run& r, int64_t from, int64_t to) {
  for (size_t pos = size_t(from); pos < size_t(to) && pos < r.text.size();) {
    check(fuzz::expected_line(r.text, pos).length() == 0, "only empty lines are passed over");
    const size_t e = fuzz::line_end(r.text, pos);
    if (e >= r.text.size() || r.text[e] != '\n') break; // the text ends there
    pos = e + 1;
  }
}

// Index forward until `want` lines are known, the text ends or (with a
// search text) a line below shows it. Returns whether it found one. With
// `changes`, the file changes before every line read, as they say.
bool index_to(Run& r, TextFile& f, size_t want, const LineMatcher* match, Input* changes = nullptr) {
  Index& ix = r.ix;
  LineScanner scan(f, ix.forward.read_pos(), r.block);
  bool moved = false;
  while (ix.starts.size() < want) {
    if (changes && changes->more()) {
      change(r, *changes);
      moved = true;
    }
    const int64_t from = ix.forward.read_pos();
    ScannedLine l;
    if (!ix.forward.next(scan, l, match != nullptr)) {
      check(ix.forward.end_reached(), "the end of the text is reached");
      check(ix.forward.read_pos() >= from, "indexing never goes back");
      if (!moved) skipped_are_empty(r, from, ix.forward.read_pos());
      return false;
    }
    check(l.start >= from, "indexing goes on where it stopped");
    check(ix.forward.read_pos() > l.start, "a line takes at least one byte");
    if (!moved) skipped_are_empty(r, from, l.start);
    const bool passed_over = l.start > from;
    Line shown;
    check_scanned(r, scan, l, shown, moved);
    if (passed_over && !moved)
      check(ix.empty.size() >= 2 && ix.empty.back() && ix.empty[ix.empty.size() - 2],
            "empty lines are passed over only in a run, after two kept");
    check(ix.starts.empty() || l.start > ix.starts.back(), "the index grows forward");
    ix.starts.push_back(l.start);
    ix.empty.push_back(l.empty);
    const size_t n = ix.empty.size();
    check(n < 3 || !(ix.empty[n - 1] && ix.empty[n - 2] && ix.empty[n - 3]),
          "no more than two empty lines in a row");
    if (match && !l.empty) {
      const bool hit = scan.matches(l, *match);
      check(hit == match->in(shown), "the quick search finds what the line shows");
      if (hit) return true;
    }
  }
  return false;
}

// The viewer's search from indexed line `top` (from 1): the lines already
// indexed straight through the file, then on, indexing.
void search(Run& r, TextFile& f, size_t top, std::string_view needle) {
  const LineMatcher match(needle);
  Index& ix = r.ix;
  bool found = false;
  size_t n = top + 1;
  if (n <= ix.starts.size()) {
    int64_t start = ix.starts[n - 1];
    LineScanner scan(f, start, r.block);
    ScannedLine l;
    while (n <= ix.starts.size() && !found && scan.next(l, true)) {
      if (l.start != start) continue; // a line the index dropped, or the file moved under it
      Line shown;
      check_scanned(r, scan, l, shown);
      if (!l.empty && scan.matches(l, match)) {
        check(match.in(shown), "a line found shows the search text");
        found = true;
      } else if (!l.empty) {
        check(!match.in(shown), "a line that shows the search text is found");
      }
      if (++n <= ix.starts.size()) start = ix.starts[n - 1];
    }
  }
  if (!found && !ix.forward.end_reached()) index_to(r, f, size_t(-1), &match);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Input in{data + 1, data + size};
  static Run* run = new Run;
  Run& r = *run;
  r.block = fuzz::block_size(data[0]);
  r.ix = Index{};
  const uint8_t* stop = std::find(in.p, in.end, 0xFF);
  r.text.assign(reinterpret_cast<const char*>(in.p), size_t(stop - in.p));
  in.p = stop < in.end ? stop + 1 : stop;
  r.file.set(r.text);
  TextFile f(r.file.path());
  check(f.is_open(), "a regular file opens");

  for (int steps = 0; in.more() && steps < 64; ++steps) {
    const uint8_t step = in.byte();
    switch (step % 8) {
    case 0: // move forward: index some more lines
      if (!r.ix.forward.end_reached()) index_to(r, f, r.ix.starts.size() + 1 + in.byte() % 40, nullptr);
      break;
    case 1: { // show an indexed line again
      if (r.ix.starts.empty()) break;
      const int64_t pos = r.ix.starts[in.byte() % r.ix.starts.size()];
      Line read;
      f.read_line_at(pos, read);
      check(f.error() == 0, "no read error");
      fuzz::check_drawable(read);
      check(fuzz::same(read, fuzz::expected_line(r.text, size_t(pos))),
            "a line reads as the file holds it now");
      break;
    }
    case 2: { // search from a line
      const size_t top = r.ix.starts.empty() ? 1 : 1 + in.byte() % r.ix.starts.size();
      search(r, f, top, in.bytes(1 + in.byte() % 25));
      break;
    }
    case 3: { // the file is cut
      const size_t to = r.text.size() * in.byte() / 256;
      r.text.resize(to);
      r.file.resize(to);
      break;
    }
    case 4: { // the file grows
      const std::string_view more = in.bytes(in.byte());
      r.file.write_at(r.text.size(), more);
      r.text += more;
      break;
    }
    case 5: { // another program rewrites a piece of it
      const size_t at = r.text.size() * in.byte() / 256;
      const std::string_view piece = in.bytes(in.byte() % 32);
      r.file.write_at(at, piece);
      r.text.resize(std::max(r.text.size(), at + piece.size()));
      r.text.replace(at, piece.size(), piece);
      break;
    }
    case 6: // the file is emptied and written again from the start
      r.text.clear();
      r.file.resize(0);
      break;
    case 7: // move forward while another program cuts or grows the file
      if (!r.ix.forward.end_reached()) {
        const size_t want = r.ix.starts.size() + 1 + in.byte() % 16;
        const size_t n = in.byte();
        Input changes{in.p, in.p + std::min(n, size_t(in.end - in.p))};
        in.p = changes.end;
        index_to(r, f, want, nullptr, &changes);
      }
      break;
    }
  }
  return 0;
}

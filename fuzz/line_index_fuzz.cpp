// libFuzzer target for the viewer's line index (platform/text/line_index.h)
// over a file that may change while it is shown (another program writes the
// report, cuts it, or grows it). The viewer's steps are played in any order:
// read on a number of lines, read to the end (shared out over threads), read
// an indexed line again, search from an indexed line; between them, or between
// two lines read, cut, grow or overwrite the file.
//
// A simple model (every line of the text laid out, runs of empty lines kept to
// two) says what the index must hold while the file has only grown at a line
// end since indexing began: every kept line where the model has it, laid out
// as the model says, the end where the text ends, a search on the first line
// below that shows the text. Whatever the file does, the index only grows,
// forward, and every line read is drawable.
//
// Input: byte 0 picks the buffer size (low four bits), the threads and the
// chunk and window sizes (high four), then the file's first contents (up to a
// 0xFF byte), then steps: a step byte and its argument bytes.
#include "fuzz/check.h"
#include "fuzz/text_model.h"
#include "platform/text/line_index.h"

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

// The kept lines of a text, the slow way: where each starts, and where the
// text ends.
struct Model {
  std::vector<int64_t> starts;
  int64_t end = 0;
};

Model model_of(std::string_view text) {
  Model m;
  const size_t end = std::min(text.size(), text.find(fuzz::kCtrlZ));
  int run = 0;
  for (size_t pos = 0; pos < end;) {
    const size_t e = fuzz::line_end(text, pos);
    const bool empty = fuzz::expected_line(text, pos).length() == 0;
    if (!(empty && run == 2)) m.starts.push_back(int64_t(pos));
    run = empty ? std::min(run + 1, 2) : 0;
    pos = e < end ? e + 1 : end;
  }
  m.end = int64_t(end);
  return m;
}

struct Run {
  fuzz::MemFile file;
  std::string text;     // what the file holds now
  bool modelled = true; // the index was built on `text` as it is now
  size_t block = LineScanner::kBlock;
  ScanShape shape;
  int window_shift = LineIndex::kWindowShift;
  size_t max_marks = LineIndex::kMaxMarks;
};

// The file grows by `more`: the index still follows the model when it was
// at a line end and had not met the end of the text.
void grow(Run& r, const LineIndex& ix, std::string_view more) {
  const bool at_line_end = r.text.empty() || r.text.back() == '\n';
  const bool ended = r.text.find(fuzz::kCtrlZ) != std::string::npos;
  if (!ended && (ix.end_reached() || !at_line_end)) r.modelled = false;
  r.file.write_at(r.text.size(), more);
  r.text += more;
}

void cut(Run& r, size_t to) {
  if (to < r.text.size()) r.modelled = false;
  r.text.resize(to);
  r.file.resize(to);
}

// The file is cut or grows (by the input's next bytes).
void change(Run& r, const LineIndex& ix, Input& in) {
  const uint8_t how = in.byte();
  if (how & 1)
    cut(r, r.text.size() * (how >> 1) / 128);
  else
    grow(r, ix, in.bytes(how >> 1));
}

// What holds whatever the file did: the index grows forward.
struct Grown {
  int64_t count = 0, read_pos = 0;
  void check_after(const LineIndex& ix) {
    check(ix.count() >= count, "the index only grows");
    check(ix.read_pos() >= read_pos, "the index grows forward");
    count = ix.count();
    read_pos = ix.read_pos();
  }
};

// Line n as read through the index, against the model when it holds.
void check_line(Run& r, LineIndex& ix, LineReader& reader, int64_t n) {
  Line got;
  const bool there = reader.read(n, got);
  check(there == (n >= 1 && n <= ix.count()), "a line of the index is there, and no other");
  check(reader.error() == 0, "no read error");
  if (!there) return;
  fuzz::check_drawable(got);
  if (!r.modelled) return;
  const Model m = model_of(r.text);
  check(size_t(n) <= m.starts.size(), "no more lines than the text has");
  check(fuzz::same(got, fuzz::expected_line(r.text, size_t(m.starts[size_t(n - 1)]))),
        "a line reads as the model lays it out");
  LinePlace at;
  check(reader.place(n, at) && at.pos == m.starts[size_t(n - 1)], "a line starts where the model says");
}

// The index against the model: its lines a prefix of the model's, the end
// where the text ends.
void check_index(Run& r, LineIndex& ix) {
  if (!r.modelled) return;
  const Model m = model_of(r.text);
  check(size_t(ix.count()) <= m.starts.size(), "no more lines than the text has");
  if (ix.end_reached()) {
    check(size_t(ix.count()) == m.starts.size(), "every line is indexed once the end is met");
    check(ix.read_pos() == m.end, "the index ends where the text does");
  } else if (ix.count() > 0) {
    check(ix.read_pos() > m.starts[size_t(ix.count() - 1)], "indexing goes on after the last line");
  }
}

// The first kept line below `top` that shows `needle`, by the model.
int64_t model_search(const Run& r, int64_t top, const LineMatcher& match) {
  const Model m = model_of(r.text);
  for (size_t i = size_t(std::max<int64_t>(top, 0)); i < m.starts.size(); ++i)
    if (match.in(fuzz::expected_line(r.text, size_t(m.starts[i])))) return int64_t(i + 1);
  return 0;
}

const ScanProgress kOn = [](int64_t) { return true; };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Input in{data + 1, data + size};
  static Run* run = new Run;
  Run& r = *run;
  r.block = fuzz::block_size(data[0]);
  const int hi = data[0] >> 4;
  r.shape = ScanShape{};
  r.shape.threads = 1 + (hi & 3);
  static constexpr int kShifts[] = {0, 3, 6, LineIndex::kWindowShift};
  static constexpr int64_t kChunks[] = {5, 64, 1000, int64_t(8) << 20};
  static constexpr size_t kCaps[] = {3, 8, 64, LineIndex::kMaxMarks};
  r.window_shift = kShifts[hi >> 2];
  r.shape.chunk = kChunks[hi >> 2];
  r.shape.block = r.block;
  r.max_marks = kCaps[hi >> 2];
  r.modelled = true;
  const uint8_t* stop = std::find(in.p, in.end, 0xFF);
  r.text.assign(reinterpret_cast<const char*>(in.p), size_t(stop - in.p));
  in.p = stop < in.end ? stop + 1 : stop;
  r.file.set(r.text);
  TextFile f(r.file.path());
  check(f.is_open(), "a regular file opens");
  LineIndex ix(true, r.window_shift, r.max_marks);
  LineReader reader(ix, f, r.block);
  Grown grown;

  for (int steps = 0; in.more() && steps < 64; ++steps) {
    const uint8_t step = in.byte();
    switch (step % 8) {
    case 0: { // move forward: some more lines, or to the end at once
      const uint8_t arg = in.byte();
      if (arg & 0x80) {
        const ScanEnd e = index_rest(ix, f, nullptr, r.shape, kOn);
        check(e.error == 0 && !e.stopped, "a read to the end gets there");
        check(ix.end_reached(), "the end is met");
      } else {
        const int64_t want = ix.count() + 1 + arg % 40;
        for (int64_t n = ix.count() + 1; n <= want && !ix.end_reached(); ++n)
          check_line(r, ix, reader, n);
      }
      break;
    }
    case 1: // show an indexed line again
      if (ix.count() > 0) check_line(r, ix, reader, 1 + in.byte() % ix.count());
      break;
    case 2: { // search from a line, as the viewer does
      const int64_t top = ix.count() == 0 ? 1 : 1 + in.byte() % ix.count();
      const LineMatcher match(in.bytes(1 + in.byte() % 25));
      if (top > ix.count()) check_line(r, ix, reader, top); // the top line is on the screen
      if (top > ix.count()) break;
      int64_t found = 0;
      LinePlace from;
      if (top + 1 <= ix.count() && reader.place(top + 1, from))
        found = search_indexed(ix, f, from, match, r.shape, kOn).found;
      if (!found && !ix.end_reached()) {
        found = index_rest(ix, f, &match, r.shape, kOn).found;
        if (found) check(found == ix.count(), "a search that reads on stops at the line found");
      }
      check(found == 0 || found > top, "a search finds a line below the top");
      if (r.modelled) check(found == model_search(r, top, match), "a search lands where the model says");
      break;
    }
    case 3: // the file is cut
      cut(r, r.text.size() * in.byte() / 256);
      break;
    case 4: // the file grows
      grow(r, ix, in.bytes(in.byte()));
      break;
    case 5: { // another program rewrites a piece of it
      const size_t at = r.text.size() * in.byte() / 256;
      const std::string_view piece = in.bytes(in.byte() % 32);
      r.file.write_at(at, piece);
      r.text.resize(std::max(r.text.size(), at + piece.size()));
      r.text.replace(at, piece.size(), piece);
      if (!piece.empty()) r.modelled = false;
      break;
    }
    case 6: // the file is emptied and written again from the start
      cut(r, 0);
      break;
    case 7: { // read on while another program cuts or grows the file
      const int64_t want = ix.count() + 1 + in.byte() % 16;
      const size_t n = in.byte();
      Input changes{in.p, in.p + std::min(n, size_t(in.end - in.p))};
      in.p = changes.end;
      if (in.byte() & 1) { // to the end at once, the file changing at each word of progress
        index_rest(ix, f, nullptr, r.shape, [&](int64_t) {
          if (changes.more()) change(r, ix, changes);
          return true;
        });
        r.modelled = false; // the threads may have read before or after a change
      } else {
        for (int64_t k = ix.count() + 1; k <= want && !ix.end_reached(); ++k) {
          if (changes.more()) change(r, ix, changes);
          check_line(r, ix, reader, k);
        }
      }
      break;
    }
    }
    grown.check_after(ix);
    check_index(r, ix);
  }
  return 0;
}

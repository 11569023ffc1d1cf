// The kept lines of a text file and where they start, for the viewer. A line
// is kept unless it is empty and comes after two kept empty lines (runs of
// empty lines shrink to two), or every line is kept. The index holds one mark
// (line number, byte position, empty lines kept just before it) for the first
// kept line in each window of 64 KiB of the file, not one per line: any line
// is found by reading on from the mark before it, at most a window and a line
// away. Past a cap the windows double and every other mark goes, so the index
// stays small whatever the file's size. Nothing is written anywhere.
//
// Reading to the end of the text (or to the next line that shows a search
// text) is shared out: the text is cut into chunks at line feeds, read by
// several threads at once, and their counts are joined in order. A chunk
// that starts with empty lines cannot tell alone which of them are kept; it
// notes the first two, and the join decides.
#pragma once
#include "platform/text/text_lines.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A kept line: its number, where it starts, and the empty lines kept just
// before it (0 to 2).
struct LinePlace {
  int64_t line = 0;
  int64_t pos = 0;
  int run = 0;
};

class LineIndex {
public:
  static constexpr int kWindowShift = 16; // 64 KiB
  static constexpr size_t kMaxMarks = 16384;

  // `shrink`: runs of empty lines are kept to two. Smaller windows and caps
  // let the tests reach the edges with small files.
  explicit LineIndex(bool shrink = true, int window_shift = kWindowShift, size_t max_marks = kMaxMarks);

  int64_t count() const { return count_; } // kept lines known
  // Where indexing goes on, and the rule for which lines are kept.
  const ForwardIndex& forward() const { return forward_; }
  int64_t read_pos() const { return forward_.read_pos(); } // where the first line not yet indexed starts
  int blank_run() const { return forward_.blank_run(); }   // empty lines kept just before it
  bool end_reached() const { return forward_.end_reached(); }
  bool shrinks() const { return !forward_.every_line(); }
  int window_shift() const { return shift_; }
  size_t marks() const { return marks_.size(); }
  LinePlace mark(size_t i) const { return marks_[i].place(); }

  // Whether a line is kept after `run` kept empty lines; moves `run` on.
  bool keep(bool empty, int& run) const { return forward_.keeps(empty, run); }
  // The mark at or before kept line n (1 <= n <= count()).
  LinePlace mark_for(int64_t n) const;

  // Indexing forward a line at a time with `scan` (made at read_pos()):
  // false at the end of the text, which is then reached.
  bool read_on(LineScanner& scan, ScannedLine& l);
  // `n` kept lines after count(), with the marks they may need (`line`
  // counted from 0, the first of them): the first kept line of each window.
  // The first line's mark takes `first_run`.
  void add_run(int64_t n, const std::vector<LinePlace>& marks, int first_run);
  // Reading went past a line, kept or not: the next one starts at `pos`,
  // after `run` kept empty lines.
  void passed(int64_t pos, int run) { forward_.passed(pos, run); }
  void reached_end(int64_t pos) { forward_.reached_end(pos); }
  // Kept line count() + 1 starts at `pos`, after `run` kept empty lines.
  void add(int64_t pos, int run);

private:
  // A mark in 16 bytes: the run in the position's top bits.
  struct Mark {
    int64_t line;
    uint64_t pos_run;
    int64_t pos() const { return int64_t(pos_run & ~(uint64_t(3) << 62)); }
    LinePlace place() const { return {line, pos(), int(pos_run >> 62)}; }
  };
  void note(int64_t line, int64_t pos, int run);
  void thin();

  ForwardIndex forward_;
  int shift_;
  size_t max_marks_;
  std::vector<Mark> marks_;
  int64_t count_ = 0;
};

// Reads kept lines by number through an index, and indexes forward past its
// end. A line of the index that the file no longer holds (it shrank) reads
// as an empty line.
class LineReader {
public:
  static constexpr size_t kBlock = size_t(32) << 10;

  LineReader(LineIndex& ix, const TextFile& f, size_t block = kBlock) : ix_(ix), f_(f), block_(block) {}

  // Kept line n laid out in `out`; false when there is none (n < 1, or past
  // the end of the text). Reading on from the line read last costs nothing
  // more than that line.
  bool read(int64_t n, Line& out);
  // Where kept line n (1 <= n <= count()) starts; false when the file no
  // longer holds it.
  bool place(int64_t n, LinePlace& out);

  // A read failed: its errno, and whether it was indexing forward.
  int error() const { return error_; }
  bool error_indexing() const { return error_indexing_; }
  void clear_error() { error_ = 0; }

private:
  enum class Got { None, Gone, Line };
  Got go_to(int64_t n, ScannedLine& l, LinePlace& at);
  void failed(bool indexing);

  LineIndex& ix_;
  const TextFile& f_;
  size_t block_;
  std::optional<LineScanner> scan_;
  int64_t next_ = 0; // the number of the next kept line the scanner gives
  int run_ = 0;
  int error_ = 0;
  bool error_indexing_ = false;
};

// How a long read is shared out.
struct ScanShape {
  int threads = 0;                  // 0: one a core, at most 8
  int64_t chunk = int64_t(8) << 20; // bytes of the text a thread takes at a time
  size_t block = size_t(32) << 10;  // each thread's buffer
  int tick_ms = 25;                 // how often the progress is told when nothing else happens
};

// Told now and then on the calling thread while a long read goes on, with
// the number of the last line known; false stops the read.
using ScanProgress = std::function<bool(int64_t line)>;

struct ScanEnd {
  int64_t found = 0;    // the line that shows the search text; 0 when none
  bool stopped = false; // the progress said stop
  int error = 0;        // errno of a failed read (the read ended there)
};

// Index to the end of the text or, with `match`, until a line that shows
// it, which is then the last line indexed.
ScanEnd index_rest(LineIndex& ix, const TextFile& f, const LineMatcher* match, const ScanShape& shape,
                   const ScanProgress& progress);

// The first of the indexed lines from `from` (a place of the reader's) to
// count() that shows `match`; the index is not changed.
ScanEnd search_indexed(const LineIndex& ix, const TextFile& f, const LinePlace& from,
                       const LineMatcher& match, const ScanShape& shape, const ScanProgress& progress);

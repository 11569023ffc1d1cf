// Reading a text file line by line, for the viewer: a line is the bytes up to
// and including the next line feed, laid into 255 columns of blanks. A
// carriage return sends what follows back to the first column, overwriting
// what stands there; a tab is widened with blanks to the next multiple of 8
// columns; characters past the 255th are dropped; a Ctrl-Z byte, like the
// physical end, ends the text. Bytes below 32 other than these are kept as
// characters (the screen shows them as their glyphs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kLineWidth = 255;

struct Line {
  // 255 columns, then blanks so that any 80 columns from 1 to 260 can be read.
  char text[kLineWidth + 80];
  Line() { clear(); }
  void clear();
  int length() const; // without trailing blanks
  std::string str() const { return std::string(text, size_t(kLineWidth)); }
};

// Lays line bytes into a Line, a piece at a time.
class LineRender {
public:
  explicit LineRender(Line& out) : out_(out) { out_.clear(); }
  void feed(const char* p, size_t n);

private:
  Line& out_;
  int64_t col_ = 0;
};

// The bytes of one line (without its line feed) laid out.
void render_line(std::string_view bytes, Line& out);

// A regular file opened for reading by byte position. Other kinds of file
// (devices, pipes, directories) are not opened: they may never end, and
// opening a pipe or a device could wait, or do something, by itself.
class TextFile {
public:
  explicit TextFile(const std::string& path);
  // The file open on `fd` (a temporary file without a name), read through a
  // descriptor of its own; `fd` stays the caller's.
  static TextFile of_descriptor(int fd);
  ~TextFile();
  TextFile(TextFile&& o) noexcept;
  TextFile& operator=(TextFile&&) = delete;
  TextFile(const TextFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int open_error() const { return open_error_; } // errno of a failed open; ENODEV for other kinds
  int error() const { return error_; }           // errno of the last failed read, 0 when none
  int fd() const { return fd_; }

  // The line that starts at byte position `pos` (from 0). A position at or
  // past the end (the file shrank) gives an empty line.
  void read_line_at(int64_t pos, Line& out);
  // Read up to n bytes at pos; sets error() on failure and returns 0.
  size_t read_at(int64_t pos, char* buf, size_t n);
  // The same without touching error(): `error` is set (0 or errno). Safe
  // from several threads at once.
  size_t read_at(int64_t pos, char* buf, size_t n, int& error) const;

private:
  TextFile() = default;
  void keep_if_regular();

  int fd_ = -1;
  int open_error_ = 0;
  int error_ = 0;
};

// Upper-cased search text; finds it in a line converted to capitals.
class LineMatcher {
public:
  explicit LineMatcher(std::string_view text);
  bool in(const char* p, size_t n) const; // p..p+n as shown, folded here
  bool in(const Line& l) const { return in(l.text, size_t(kLineWidth)); }
  bool empty() const { return needle_.empty(); }
  const std::string& needle() const { return needle_; }

private:
  std::string needle_;
};

// One line found by the scanner.
struct ScannedLine {
  int64_t start = 0;  // byte position of its first byte
  bool empty = false; // nothing but blanks once laid out
  // Internal: the line's bytes when they lie in the scanner's buffer (after
  // leading carriage returns and without trailing ones), or its laid-out
  // text for a line that needed laying out.
  const char* p = nullptr;
  size_t n = 0;
};

// Reads lines one after the other from a byte position, a large block at a
// time, classing each as empty or not without laying it out unless it has to.
// Several scanners may read one file at once, each from a thread of its own.
class LineScanner {
public:
  static constexpr size_t kBlock = size_t(1) << 18;
  // `block` is the buffer's size; a small one lets the fuzz target and the
  // tests reach its edges with small files.
  LineScanner(const TextFile& f, int64_t pos, size_t block = kBlock);
  // The next line; false at the end of the text (or on a read error: see
  // error()). With `for_search`, a line with a tab is laid out.
  bool next(ScannedLine& l, bool for_search = false);
  int error() const { return error_; } // errno of a failed read, 0 when none
  // Where the line after the last one returned starts.
  int64_t position() const { return base_ + int64_t(cur_); }
  void render(const ScannedLine& l, Line& out);
  // Whether the line shows the matcher's text. The scanner keeps the next
  // place the text occurs in its buffer, so lines far from any occurrence
  // cost nothing.
  bool matches(const ScannedLine& l, const LineMatcher& m);

private:
  bool fill(); // more bytes after len_; false when none
  void shift();
  bool long_line(ScannedLine& l);
  // `l` is the line laid out in scratch_.
  bool laid_out(ScannedLine& l);
  void classify(size_t from);
  bool next_filling(ScannedLine& l, bool for_search);
  // The line from cur_ to `end` (its line feed, or the end of the text).
  bool take(ScannedLine& l, size_t end, bool for_search);
  // A line with a tab or a carriage return inside: laid out when it must be.
  bool odd_line(ScannedLine& l, size_t s, size_t q, size_t e, bool for_search);
  // The first line feed from `from` on; len_ when none.
  size_t next_lf(size_t from) const;
  // Whether a carriage return or tab lies in [from, to).
  bool odd_in(size_t from, size_t to) const;

  const TextFile& f_;
  int error_ = 0;
  std::vector<char> buf_;
  // A bit a byte of buf_ up to len_: line feeds; carriage returns and tabs.
  std::vector<uint64_t> lf_bits_, odd_bits_;
  int64_t base_; // file position of buf_[0]
  size_t len_ = 0, cur_ = 0;
  bool eof_ = false;
  Line scratch_;
  // The first occurrence found from some place on, or none before
  // searched_end_; valid while it lies at or after the line asked about.
  static constexpr size_t kNone = size_t(-1);
  size_t next_hit_ = kNone, searched_end_ = 0;
  bool hit_known_ = false;
};

// The common case, inline: the whole line in the buffer.

inline size_t LineScanner::next_lf(size_t from) const {
  size_t w = from >> 6;
  const size_t words = (len_ + 63) >> 6;
  uint64_t x = lf_bits_[w] & (~uint64_t(0) << (from & 63));
  while (x == 0) {
    if (++w >= words) return len_;
    x = lf_bits_[w];
  }
  const size_t at = (w << 6) + size_t(__builtin_ctzll(x));
  return at < len_ ? at : len_;
}

inline bool LineScanner::odd_in(size_t from, size_t to) const {
  size_t w = from >> 6;
  const size_t last = (to - 1) >> 6;
  uint64_t x = odd_bits_[w] & (~uint64_t(0) << (from & 63));
  for (; w < last; x = odd_bits_[++w])
    if (x) return true;
  return (x & (~uint64_t(0) >> (63 - ((to - 1) & 63)))) != 0;
}

inline bool LineScanner::take(ScannedLine& l, size_t end, bool for_search) {
  // Carriage returns at the start or just before the line feed change
  // nothing; a tab or a carriage return inside may.
  const char* b = buf_.data();
  size_t s = cur_, e = end;
  l.start = base_ + int64_t(cur_);
  cur_ = end < len_ ? end + 1 : len_;
  while (s < e && b[s] == '\r')
    ++s;
  while (e > s && b[e - 1] == '\r')
    --e;
  size_t q = s;
  while (q < e && b[q] == ' ')
    ++q;
  l.p = b + s;
  l.n = e - s;
  l.empty = q == e;
  if (l.empty || (q - s < size_t(kLineWidth) && !odd_in(q, e))) return true;
  return odd_line(l, s, q, e, for_search);
}

inline bool LineScanner::next(ScannedLine& l, bool for_search) {
  if (cur_ < len_)
    if (const size_t lf = next_lf(cur_); lf < len_) return take(l, lf, for_search);
  return next_filling(l, for_search);
}

// Indexing a text forward a line at a time, as the viewer does: where the
// first line not yet indexed starts, whether the end of the text was met,
// and runs of empty lines shrunk to two (unless every line is kept).
class ForwardIndex {
public:
  ForwardIndex() = default;
  explicit ForwardIndex(bool every_line) : every_line_(every_line) {}
  bool every_line() const { return every_line_; }
  // Where the scanner that reads on starts.
  int64_t read_pos() const { return read_pos_; }
  bool end_reached() const { return end_reached_; }
  // Empty lines kept just before read_pos() (0 to 2; 0 when every line is kept).
  int blank_run() const { return blank_run_; }
  // Whether a line is kept after `run` kept empty lines; moves `run` on.
  bool keeps(bool empty, int& run) const {
    if (!empty) {
      run = 0;
      return true;
    }
    if (every_line_) return true; // no run is counted
    if (run == 2) return false;   // runs of empty lines shrink to two
    ++run;
    return true;
  }
  // The next line to index, read on with `scan` (made at read_pos()): an
  // empty line past the second of a run is passed over. False at the end of
  // the text (or on a read error), which is then reached.
  bool next(LineScanner& scan, ScannedLine& l, bool for_search = false);
  // The lines before `pos` were read elsewhere, ending with `run` kept
  // empty lines.
  void passed(int64_t pos, int run) {
    read_pos_ = pos;
    blank_run_ = run;
  }
  void reached_end(int64_t pos) {
    read_pos_ = pos;
    end_reached_ = true;
  }

private:
  bool every_line_ = false;
  int64_t read_pos_ = 0;
  bool end_reached_ = false;
  int blank_run_ = 0; // empty lines just indexed
};

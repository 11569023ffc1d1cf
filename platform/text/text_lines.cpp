/*
 * Reads regular files by byte position and lays their lines out in fixed-width columns, either one
 * line at a time or in sequence through a scanner. The scanner holds a window of the file: base_
 * is the file position of its first byte, cur_ the next unread line and len_ the end of the valid
 * bytes. Plain lines are handed out as pointers into that window and the others through one shared
 * scratch line, so a ScannedLine is good only until the next one is asked for. Searching works on
 * the same window, and the forward index drives the scanner while dropping surplus empty lines.
 */
#include "platform/text/text_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char kCtrlZ = 26;

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool letter(char c) { return c >= 'A' && c <= 'Z'; }

// Whether p..p+needle.size() shows `needle` (capitals) in any case.
bool same_upper(const char* p, std::string_view needle) {
  // The caller must make sure that needle.size() bytes can be read at p.
  for (size_t i = 0; i < needle.size(); ++i)
    if (upper(p[i]) != needle[i]) return false;
  return true;
}

// The first place in p..p+n that shows `needle` (capitals) in any case; null
// when none. Sixteen places at a time where the machine has the
// instructions: those whose first and last bytes could match (a letter's
// 0x20 bit set on both sides) are checked in full.
const char* find_upper(const char* p, size_t n, std::string_view needle) {
  const size_t k = needle.size();
  if (k == 0 || n < k) return nullptr;
  size_t i = 0;
#if defined(__SSE2__)
  const char first = needle[0], last = needle[k - 1];
  const char m0 = letter(first) ? 0x20 : 0, m1 = letter(last) ? 0x20 : 0;
  const __m128i f = _mm_set1_epi8(char(first | m0)), fm = _mm_set1_epi8(m0);
  const __m128i l = _mm_set1_epi8(char(last | m1)), lm = _mm_set1_epi8(m1);
  // The second load starts k - 1 bytes further on, so its end, i + k - 1 + 16, has to stay within
  // n.
  for (; i + k - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), fm);
    const __m128i z = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k - 1)), lm);
    // Each set bit is a candidate place. m &= m - 1 clears the lowest one, so candidates are tried
    // from left to right and the first full match is the earliest.
    for (unsigned m = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, f), _mm_cmpeq_epi8(z, l))));
         m; m &= m - 1)
      if (same_upper(p + i + unsigned(__builtin_ctz(m)), needle)) return p + i + unsigned(__builtin_ctz(m));
  }
#endif
  // Takes the places too near the end for a 16-byte load, or all of them without SSE2.
  for (; i + k <= n; ++i)
    if (same_upper(p + i, needle)) return p + i;
  return nullptr;
}

} // namespace

void Line::clear() { std::memset(text, ' ', sizeof text); }

int Line::length() const {
  int n = kLineWidth;
  while (n > 0 && text[n - 1] == ' ')
    --n;
  return n;
}

void LineRender::feed(const char* p, size_t n) {
  // col_ lives on between calls, so a line may be cut into pieces at any byte, even just before a
  // tab.
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\r') {
      // Nothing is cleared: "abc", a carriage return and "X" show as "Xbc".
      col_ = 0;
    } else if (c == '\t') {
      // A tab moves at least one column, hence the test at the end: from column 3 it goes to 8,
      // from 8 to 16.
      do {
        if (col_ < kLineWidth) out_.text[col_] = ' ';
        ++col_;
      } while (col_ % 8 != 0);
    } else {
      if (col_ < kLineWidth) out_.text[col_] = c;
      ++col_;
    }
  }
}

void render_line(std::string_view bytes, Line& out) {
  LineRender r(out);
  r.feed(bytes.data(), bytes.size());
}

// ---- TextFile

TextFile::TextFile(const std::string& path) {
  // Told by its type before it is opened: a device is never opened, and a
  // pipe would wait for a writer.
  struct stat st {};
  // A failed stat falls through, so that open_error_ comes from open itself.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    open_error_ = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    return;
  }
  // Without waiting, should it have been replaced meanwhile.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    open_error_ = errno;
    return;
  }
  keep_if_regular();
}

TextFile TextFile::of_descriptor(int fd) {
  TextFile t;
  // The duplicate shares its file offset with the caller's descriptor. Reading goes through pread,
  // which leaves that offset alone.
  t.fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (t.fd_ < 0)
    t.open_error_ = errno;
  else
    t.keep_if_regular();
  return t;
}

void TextFile::keep_if_regular() {
  struct stat st {};
  // Checks the file actually opened, which may differ from the one stat saw under the same path.
  // If fstat itself fails, st is still zeroed and the error becomes ENODEV.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    open_error_ = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  const int fl = ::fcntl(fd_, F_GETFL);
  if (fl >= 0) ::fcntl(fd_, F_SETFL, fl & ~O_NONBLOCK);
}

TextFile::~TextFile() {
  if (fd_ >= 0) ::close(fd_);
}

TextFile::TextFile(TextFile&& o) noexcept : fd_(o.fd_), open_error_(o.open_error_), error_(o.error_) {
  // Leaves the source without a descriptor, so that only one destructor closes it.
  o.fd_ = -1;
}

size_t TextFile::read_at(int64_t pos, char* buf, size_t n) { return read_at(pos, buf, n, error_); }

size_t TextFile::read_at(int64_t pos, char* buf, size_t n, int& error) const {
  for (;;) {
    // A result of 0 means the end of the file or a failure; only `error` tells them apart, and a
    // read that succeeds resets it to 0.
    const ssize_t got = ::pread(fd_, buf, n, pos);
    if (got >= 0) {
      error = 0;
      return size_t(got);
    }
    if (errno == EINTR) continue;
    error = errno;
    return 0;
  }
}

void TextFile::read_line_at(int64_t pos, Line& out) {
  LineRender r(out);
  char buf[4096];
  for (;;) {
    const size_t got = read_at(pos, buf, sizeof buf);
    if (got == 0) return;
    size_t n = got;
    bool done = false;
    // Ctrl-Z is looked for first and the line feed only in what precedes it, so whichever comes
    // first ends the line.
    if (const void* z = std::memchr(buf, kCtrlZ, n)) {
      n = size_t(static_cast<const char*>(z) - buf);
      done = true;
    }
    if (const void* lf = std::memchr(buf, '\n', n)) {
      n = size_t(static_cast<const char*>(lf) - buf);
      done = true;
    }
    r.feed(buf, n);
    if (done) return;
    pos += int64_t(got);
  }
}

// ---- LineMatcher

LineMatcher::LineMatcher(std::string_view text) {
  // A text of blanks only leaves an empty needle, which matches no line. Leading blanks stay part
  // of the search.
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ')
    --n;
  needle_.reserve(n);
  for (size_t i = 0; i < n; ++i)
    needle_ += upper(text[i]);
}

bool LineMatcher::in(const char* p, size_t n) const {
  if (needle_.empty() || n < needle_.size()) return false;
  char folded[kLineWidth];
  n = std::min(n, size_t(kLineWidth));
  for (size_t i = 0; i < n; ++i)
    folded[i] = upper(p[i]);
  // Short texts: each place of the needle's first letter tried in turn is
  // quicker here than memmem, whose start-up outweighs a field's width.
  const char first = needle_[0];
  const size_t rest = needle_.size() - 1;
  // `end` is one past the last place where the needle still fits: with n = 10 and a needle of 3,
  // places 0 to 7 are tried.
  for (const char *at = folded, *end = folded + (n - rest); at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, first, size_t(end - at)));
    if (!at) return false;
    if (std::memcmp(at + 1, needle_.data() + 1, rest) == 0) return true;
  }
  return false;
}

// ---- LineScanner

LineScanner::LineScanner(const TextFile& f, int64_t pos, size_t block)
    : f_(f), buf_(std::max<size_t>(block, 1)), lf_bits_(buf_.size() / 64 + 1), odd_bits_(lf_bits_.size()),
      base_(pos) {}

// Notes where the line feeds, carriage returns and tabs are, from byte
// `from` (the word it is in) to len_.
void LineScanner::classify(size_t from) {
  const char* b = buf_.data();
  // Rounds down to a whole word, which is rebuilt from its first byte: from = 100 starts again at
  // byte 64.
  size_t w = from >> 6, i = w << 6;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), tab = _mm_set1_epi8('\t');
  for (; i + 64 <= len_; i += 64, ++w) {
    uint64_t l = 0, o = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16 * k));
      l |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * k);
      o |= uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)))))
           << (16 * k);
    }
    lf_bits_[w] = l;
    odd_bits_[w] = o;
  }
#endif
  // The last, partly filled word gets zero bits for the places past len_.
  for (; i < len_; ++w) {
    uint64_t l = 0, o = 0;
    for (size_t k = 0; k < 64 && i < len_; ++k, ++i) {
      l |= uint64_t(b[i] == '\n') << k;
      o |= uint64_t(b[i] == '\r' || b[i] == '\t') << k;
    }
    lf_bits_[w] = l;
    odd_bits_[w] = o;
  }
}

bool LineScanner::fill() {
  if (eof_) return false;
  // A full buffer is not the end of the text, so eof_ stays false; shift() has to make room first.
  if (len_ == buf_.size()) return false;
  const size_t from = len_;
  const size_t got = f_.read_at(base_ + int64_t(len_), buf_.data() + len_, buf_.size() - len_, error_);
  // A failed read ends the text as well, with its errno left in error_.
  if (got == 0) {
    eof_ = true;
    return false;
  }
  if (const void* z = std::memchr(buf_.data() + len_, kCtrlZ, got)) {
    // Bytes from the Ctrl-Z on are cut off. If it is the first new byte, len_ does not change and
    // true is still returned; the caller then sees eof_.
    len_ = size_t(static_cast<const char*>(z) - buf_.data());
    eof_ = true; // the text ends here
  } else {
    len_ += got;
  }
  classify(from);
  return true;
}

void LineScanner::shift() {
  if (cur_ == 0) return;
  std::memmove(buf_.data(), buf_.data() + cur_, len_ - cur_);
  // A hit still ahead moves with the bytes; any other answer is forgotten and searched for anew.
  if (hit_known_ && next_hit_ != kNone && next_hit_ >= cur_)
    next_hit_ -= cur_;
  else
    hit_known_ = false;
  searched_end_ = searched_end_ > cur_ ? searched_end_ - cur_ : 0;
  base_ += int64_t(cur_);
  len_ -= cur_;
  cur_ = 0;
  // The bytes moved by any number of places, not whole words, so all the bits are rebuilt.
  classify(0);
}

// A line longer than the whole buffer: laid out as it streams past.
bool LineScanner::long_line(ScannedLine& l) {
  // Entered with cur_ at 0, so base_ is the line's start. It is saved now because shift() moves
  // base_ on.
  l.start = base_;
  LineRender r(scratch_);
  for (;;) {
    const char* s = buf_.data() + cur_;
    const void* lf = std::memchr(s, '\n', len_ - cur_);
    if (lf) {
      const size_t n = size_t(static_cast<const char*>(lf) - s);
      r.feed(s, n);
      cur_ += n + 1;
      break;
    }
    r.feed(s, len_ - cur_);
    cur_ = len_;
    shift();
    if (!fill()) break;
  }
  return laid_out(l);
}

bool LineScanner::laid_out(ScannedLine& l) {
  l.p = scratch_.text;
  l.n = size_t(kLineWidth);
  l.empty = scratch_.length() == 0;
  return true;
}

bool LineScanner::next_filling(ScannedLine& l, bool for_search) {
  for (;;) {
    if (cur_ < len_) {
      // next_lf gives len_ when there is no line feed; at the end of the text the remaining bytes
      // still form a line.
      const size_t lf = next_lf(cur_);
      if (lf < len_ || eof_) return take(l, lf, for_search);
    } else if (eof_) {
      return false;
    }
    if (cur_ == 0 && len_ == buf_.size()) return long_line(l);
    shift();
    // When fill() fails with bytes left over, eof_ is set and the next round returns them as the
    // last line.
    if (!fill() && cur_ >= len_) return false;
  }
}

bool LineScanner::odd_line(ScannedLine& l, size_t s, size_t q, size_t e, bool for_search) {
  const char* b = buf_.data();
  // The bytes can stay as they are when a character is sure to show: it stands within the width,
  // with no tab before it and no carriage return to overwrite it. A later tab matters only to a
  // search, which must see it as blanks.
  if (q - s < size_t(kLineWidth) && b[q] != '\t' && !std::memchr(b + q, '\r', e - q) &&
      (!for_search || !std::memchr(b + q, '\t', e - q)))
    return true;
  render_line(std::string_view(b + s, e - s), scratch_);
  return laid_out(l);
}

void LineScanner::render(const ScannedLine& l, Line& out) {
  // The pointer itself marks a laid-out line; its text is still in scratch_ only if no later line
  // was laid out.
  if (l.p == scratch_.text) {
    out = scratch_;
    return;
  }
  render_line(std::string_view(l.p, l.n), out);
}

bool LineScanner::matches(const ScannedLine& l, const LineMatcher& m) {
  const char* b = buf_.data();
  if (l.p < b || l.p >= b + len_ || m.empty()) return m.in(l.p, l.n);
  // A plain line in the buffer: look where the text next occurs.
  const size_t at = size_t(l.p - b);
  const size_t shown = std::min(l.n, size_t(kLineWidth));
  const std::string& needle = m.needle();
  // The remembered answer holds if the hit lies at or after this line, or if none was found up to
  // the line's end. It does not record which text it belongs to, so one scanner must be used with
  // one search text, and with lines in order.
  const bool valid = hit_known_ && (next_hit_ == kNone ? at + l.n <= searched_end_ : next_hit_ >= at);
  if (!valid) {
    const char* hit = find_upper(b + at, len_ - at, needle);
    next_hit_ = hit ? size_t(hit - b) : kNone;
    searched_end_ = len_;
    hit_known_ = true;
  }
  // The hit must end within the shown columns: for a line at 100 showing 20 and a needle of 5, a
  // hit at 115 counts and one at 116 does not.
  return next_hit_ != kNone && next_hit_ + needle.size() <= at + shown;
}

bool ForwardIndex::next(LineScanner& scan, ScannedLine& l, bool for_search) {
  for (;;) {
    if (!scan.next(l, for_search)) {
      reached_end(scan.position());
      return false;
    }
    // Moves on for dropped lines too, so a later scanner does not meet them again.
    read_pos_ = scan.position();
    if (keeps(l.empty, blank_run_)) return true;
  }
}

#include "platform/text/text_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char kCtrlZ = 26;

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
} // namespace

void Line::clear() { std::memset(text, ' ', sizeof text); }

int Line::length() const {
  int n = kLineWidth;
  while (n > 0 && text[n - 1] == ' ')
    --n;
  return n;
}

void LineRender::feed(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\r') {
      col_ = 0;
    } else if (c == '\t') {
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
  t.fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (t.fd_ < 0)
    t.open_error_ = errno;
  else
    t.keep_if_regular();
  return t;
}

void TextFile::keep_if_regular() {
  struct stat st {};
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
  o.fd_ = -1;
}

size_t TextFile::read_at(int64_t pos, char* buf, size_t n) {
  for (;;) {
    const ssize_t got = ::pread(fd_, buf, n, pos);
    if (got >= 0) {
      error_ = 0;
      return size_t(got);
    }
    if (errno == EINTR) continue;
    error_ = errno;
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
  return ::memmem(folded, n, needle_.data(), needle_.size()) != nullptr;
}

// ---- LineScanner

LineScanner::LineScanner(TextFile& f, int64_t pos, size_t block)
    : f_(f), buf_(std::max<size_t>(block, 1)), base_(pos) {}

bool LineScanner::fill() {
  if (eof_) return false;
  if (len_ == buf_.size()) return false;
  const size_t got = f_.read_at(base_ + int64_t(len_), buf_.data() + len_, buf_.size() - len_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  if (const void* z = std::memchr(buf_.data() + len_, kCtrlZ, got)) {
    len_ = size_t(static_cast<const char*>(z) - buf_.data());
    eof_ = true; // the text ends here
    return true;
  }
  len_ += got;
  return true;
}

void LineScanner::shift() {
  if (cur_ == 0) return;
  std::memmove(buf_.data(), buf_.data() + cur_, len_ - cur_);
  if (!folded_.empty()) {
    const size_t keep = folded_len_ > cur_ ? folded_len_ - cur_ : 0;
    std::memmove(folded_.data(), folded_.data() + cur_, keep);
    folded_len_ = keep;
    if (hit_known_ && next_hit_ != kNone && next_hit_ >= cur_)
      next_hit_ -= cur_;
    else
      hit_known_ = false;
    searched_end_ = searched_end_ > cur_ ? searched_end_ - cur_ : 0;
  }
  base_ += int64_t(cur_);
  len_ -= cur_;
  cur_ = 0;
}

// A line longer than the whole buffer: laid out as it streams past.
bool LineScanner::long_line(ScannedLine& l) {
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

bool LineScanner::next(ScannedLine& l, bool for_search) {
  const char* lf = nullptr;
  for (;;) {
    if (cur_ < len_) {
      lf = static_cast<const char*>(std::memchr(buf_.data() + cur_, '\n', len_ - cur_));
      if (lf || eof_) break;
    } else if (eof_) {
      return false;
    }
    if (cur_ == 0 && len_ == buf_.size()) return long_line(l);
    shift();
    if (!fill() && cur_ >= len_) return false;
  }
  const char* s = buf_.data() + cur_;
  const char* e = lf ? lf : buf_.data() + len_;
  l.start = base_ + int64_t(cur_);
  cur_ = size_t(e - buf_.data()) + (lf ? 1 : 0);

  // Carriage returns at the start or just before the line feed change
  // nothing; the rest decides whether the line must be laid out.
  while (s < e && *s == '\r')
    ++s;
  while (e > s && e[-1] == '\r')
    --e;
  const char* q = s;
  while (q < e && *q == ' ')
    ++q;
  l.p = s;
  l.n = size_t(e - s);
  if (q == e) {
    l.empty = true;
    return true;
  }
  const bool simple = *q != '\t' && q - s < kLineWidth && !std::memchr(q, '\r', size_t(e - q)) &&
                      (!for_search || !std::memchr(q, '\t', size_t(e - q)));
  if (simple) {
    l.empty = false;
    return true;
  }
  render_line(std::string_view(s, size_t(e - s)), scratch_);
  return laid_out(l);
}

void LineScanner::render(const ScannedLine& l, Line& out) {
  if (l.p == scratch_.text) {
    out = scratch_;
    return;
  }
  render_line(std::string_view(l.p, l.n), out);
}

void LineScanner::fold_to(size_t end) {
  if (folded_.empty()) folded_.resize(buf_.size());
  char* f = folded_.data();
  const char* b = buf_.data();
  size_t i = folded_len_;
  // Eight bytes at a time: a byte from 'a' to 'z' loses its 0x20 bit.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; i + 8 <= end; i += 8) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    const uint64_t low7 = w & ~kHigh;
    const uint64_t ge_a = low7 + (0x80 - 'a') * kOnes;
    const uint64_t gt_z = low7 + (0x7F - 'z') * kOnes;
    const uint64_t lower = (ge_a ^ gt_z) & ~w & kHigh;
    w ^= lower >> 2;
    std::memcpy(f + i, &w, 8);
  }
  for (; i < end; ++i)
    f[i] = upper(b[i]);
  folded_len_ = std::max(folded_len_, end);
}

bool LineScanner::matches(const ScannedLine& l, const LineMatcher& m) {
  const char* b = buf_.data();
  if (l.p < b || l.p >= b + len_ || m.empty()) return m.in(l.p, l.n);
  // A plain line in the buffer: look where the text next occurs.
  const size_t at = size_t(l.p - b);
  const size_t shown = std::min(l.n, size_t(kLineWidth));
  const std::string& needle = m.needle();
  const bool valid = hit_known_ && (next_hit_ == kNone ? at + l.n <= searched_end_ : next_hit_ >= at);
  if (!valid) {
    fold_to(len_);
    const void* hit = ::memmem(folded_.data() + at, len_ - at, needle.data(), needle.size());
    next_hit_ = hit ? size_t(static_cast<const char*>(hit) - folded_.data()) : kNone;
    searched_end_ = len_;
    hit_known_ = true;
  }
  return next_hit_ != kNone && next_hit_ + needle.size() <= at + shown;
}

bool ForwardIndex::next(LineScanner& scan, ScannedLine& l, bool for_search) {
  for (;;) {
    if (!scan.next(l, for_search)) {
      end_reached_ = true;
      read_pos_ = scan.position();
      return false;
    }
    read_pos_ = scan.position();
    if (!l.empty) {
      blank_run_ = 0;
      return true;
    }
    if (blank_run_ == 2 && !every_line_) continue; // runs of empty lines shrink to two
    ++blank_run_;
    return true;
  }
}

#include "platform/text/line_index.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <sys/stat.h>
#include <thread>

// ---- LineIndex

LineIndex::LineIndex(bool shrink, int window_shift, size_t max_marks)
    : forward_(!shrink), shift_(window_shift), max_marks_(std::max<size_t>(max_marks, 2)) {
  marks_.reserve(max_marks_ + 1); // touched only as it fills
}

LinePlace LineIndex::mark_for(int64_t n) const {
  auto it =
      std::upper_bound(marks_.begin(), marks_.end(), n, [](int64_t v, const Mark& m) { return v < m.line; });
  return it == marks_.begin() ? LinePlace{1, 0, 0} : std::prev(it)->place();
}

// A kept line is marked when it is the first in its window.
void LineIndex::note(int64_t line, int64_t pos, int run) {
  if (!marks_.empty() && (pos >> shift_) == (marks_.back().pos() >> shift_)) return;
  marks_.push_back({line, uint64_t(pos) | uint64_t(run) << 62});
  if (marks_.size() > max_marks_) thin();
}

// Windows twice as large: the first mark of each stays, which is the first
// kept line in it.
void LineIndex::thin() {
  while (marks_.size() > max_marks_) {
    ++shift_;
    size_t kept = 0;
    for (size_t i = 0; i < marks_.size(); ++i)
      if (kept == 0 || (marks_[i].pos() >> shift_) != (marks_[kept - 1].pos() >> shift_))
        marks_[kept++] = marks_[i];
    marks_.resize(kept);
  }
}

void LineIndex::add(int64_t pos, int run) { note(++count_, pos, run); }

bool LineIndex::read_on(LineScanner& scan, ScannedLine& l) {
  const int before = forward_.blank_run();
  if (!forward_.next(scan, l)) return false;
  add(l.start, before);
  return true;
}

void LineIndex::add_run(int64_t n, const std::vector<LinePlace>& marks, int first_run) {
  for (const LinePlace& m : marks)
    note(count_ + 1 + m.line, m.pos, m.line == 0 ? first_run : m.run);
  count_ += n;
}

// ---- LineReader

void LineReader::failed(bool indexing) {
  if (!scan_ || scan_->error() == 0) return;
  error_ = scan_->error();
  error_indexing_ = indexing;
}

// Brings the scanner to kept line n: `l` is that line, `at` its place. The
// scanner stays where it is for the next line.
LineReader::Got LineReader::go_to(int64_t n, ScannedLine& l, LinePlace& at) {
  if (n < 1) return Got::None;
  if (n <= ix_.count()) {
    if (!(scan_ && next_ <= n && ix_.mark_for(n).line <= next_)) {
      const LinePlace m = ix_.mark_for(n);
      scan_.emplace(f_, m.pos, block_);
      next_ = m.line;
      run_ = m.run;
    }
    for (;;) {
      if (!scan_->next(l)) {
        failed(false);
        scan_.reset();
        return Got::Gone;
      }
      const int before = run_;
      if (!ix_.keep(l.empty, run_)) continue;
      if (next_++ < n) continue;
      at = {n, l.start, before};
      return Got::Line;
    }
  }
  if (ix_.end_reached()) return Got::None;
  // Indexing goes on where the index ends.
  if (!(scan_ && next_ == ix_.count() + 1 && scan_->position() == ix_.read_pos() &&
        run_ == ix_.blank_run())) {
    scan_.emplace(f_, ix_.read_pos(), block_);
    next_ = ix_.count() + 1;
    run_ = ix_.blank_run();
  }
  for (;;) {
    const int before = ix_.blank_run();
    if (!ix_.read_on(*scan_, l)) {
      failed(true);
      scan_.reset();
      return Got::None;
    }
    run_ = ix_.blank_run();
    if (next_++ == n) {
      at = {n, l.start, before};
      return Got::Line;
    }
  }
}

bool LineReader::read(int64_t n, Line& out) {
  ScannedLine l;
  LinePlace at;
  switch (go_to(n, l, at)) {
  case Got::None: return false;
  case Got::Gone: out.clear(); return true;
  case Got::Line: scan_->render(l, out); return true;
  }
  return false;
}

bool LineReader::place(int64_t n, LinePlace& out) {
  ScannedLine l;
  return n <= ix_.count() && go_to(n, l, out) == Got::Line;
}

// ---- Long reads

namespace {

// A piece of the text read by one thread: the lines that start in
// [from, to), to the end when `to` is negative.
struct Chunk {
  int64_t from = 0, to = -1;
  bool at_line = false; // `from` is where a line starts
  // Empty lines before the first one that is not (noted when they may be
  // kept, that is two): which are kept depends on the chunks before.
  int lead = 0;
  int64_t lead_pos[2] = {};
  // From the first line that is not empty on: the lines kept, their marks
  // (counted from 0; the first one's run is the join's), and the empty lines
  // kept at the end.
  int64_t kept = 0;
  std::vector<LinePlace> marks;
  int tail_run = 0;
  int64_t next = 0;     // where the line after the last one read starts
  bool ended = false;   // the text ends here
  bool stopped = false; // told to stop
  bool found = false;   // the last line kept shows the search text
  int error = 0;

  void reset(int64_t f, int64_t t, bool line) {
    from = f, to = t, at_line = line;
    lead = 0, kept = 0, tail_run = 0, next = f;
    marks.clear();
    ended = stopped = found = false;
    error = 0;
  }
};

constexpr unsigned kLinesPerLook = 4096; // lines read between two looks at go_on

void read_chunk(Chunk& c, const TextFile& f, const ForwardIndex& rule, int shift, const LineMatcher* match,
                size_t block, const std::function<bool()>& go_on) {
  LineScanner scan(f, c.at_line ? c.from : c.from - 1, block);
  ScannedLine l;
  // The end of the line that starts before `from` (the chunk before reads it).
  bool more = c.at_line || scan.next(l);
  const int64_t to = c.to < 0 ? INT64_MAX : c.to;
  int64_t kept = 0, window = -1;
  int run = 0;
  unsigned since = 0;
  c.next = scan.position();
  auto done = [&](int64_t next) {
    c.kept = kept;
    c.tail_run = run;
    c.next = next;
  };
  while (more && scan.next(l, match != nullptr)) {
    if (l.start >= to) return done(l.start);
    if (++since == kLinesPerLook) {
      since = 0;
      if (!go_on()) {
        c.stopped = true;
        return done(l.start);
      }
    }
    if (kept == 0 && !rule.every_line() && l.empty) {
      if (c.lead < 2) c.lead_pos[c.lead++] = l.start;
      continue;
    }
    const int before = run;
    if (!rule.keeps(l.empty, run)) continue;
    if (kept == 0 || (l.start >> shift) != window) {
      c.marks.push_back({kept, l.start, before});
      window = l.start >> shift;
    }
    ++kept;
    if (match && !l.empty && scan.matches(l, *match)) {
      c.found = true;
      return done(scan.position());
    }
  }
  c.error = scan.error();
  c.ended = true;
  done(scan.position());
}

// The lines counted so far: the last one's number, the empty lines kept at the end.
struct Tally {
  int64_t line;
  int run;
};

// Chunk c after the lines of `t`; with `ix`, the index grows by its lines.
void join(const Chunk& c, Tally& t, const ForwardIndex& rule, LineIndex* ix) {
  for (int i = 0; i < c.lead; ++i) {
    const int before = t.run;
    if (!rule.keeps(true, t.run)) break; // so are the rest
    ++t.line;
    if (ix) ix->add(c.lead_pos[i], before);
  }
  if (c.kept > 0) {
    if (ix) ix->add_run(c.kept, c.marks, t.run);
    t.line += c.kept;
    t.run = c.tail_run;
  }
  if (ix) ix->passed(c.next, t.run);
}

// Whether the read ends with chunk c (just joined), and how.
bool last(const Chunk& c, const Tally& t, LineIndex* ix, ScanEnd& end) {
  if (c.found) end.found = t.line;
  end.stopped = c.stopped;
  end.error = c.error;
  if (c.ended && ix) ix->reached_end(c.next);
  return c.found || c.stopped || c.ended;
}

int threads_for(const ScanShape& shape) {
  if (shape.threads > 0) return shape.threads;
  return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// The lines that start in [from, to) (to the end when `to` is negative),
// after those of `t`, in chunks read by several threads.
ScanEnd read_chunks(const TextFile& f, int64_t from, int64_t to, Tally& t, const ForwardIndex& rule,
                    int shift, const LineMatcher* match, const ScanShape& shape, const ScanProgress& progress,
                    LineIndex* ix) {
  struct stat st {};
  const int64_t size = ::fstat(f.fd(), &st) == 0 ? int64_t(st.st_size) : 0;
  const int64_t span = (to >= 0 ? to : std::max(size, from)) - from;
  const int64_t per = std::max<int64_t>(shape.chunk, 1);
  const int64_t n = std::max<int64_t>(1, (span + per - 1) / per);
  auto bounds = [&](Chunk& c, int64_t k) {
    c.reset(from + k * per, k == n - 1 ? to : from + (k + 1) * per, k == 0);
  };
  const int threads = int(std::min<int64_t>(threads_for(shape), n));
  ScanEnd end;

  if (threads <= 1) {
    Chunk c;
    for (int64_t k = 0; k < n; ++k) {
      bounds(c, k);
      read_chunk(c, f, rule, shift, match, shape.block, [&] { return progress(t.line + c.kept); });
      join(c, t, rule, ix);
      if (last(c, t, ix, end)) break;
      if (!progress(t.line)) {
        end.stopped = true;
        break;
      }
    }
    return end;
  }

  // Chunk k lies in slot k % slots once its thread has it, until it is joined.
  struct Shared {
    std::mutex m;
    std::condition_variable_any cv;
    std::vector<Chunk> slots;
    std::vector<char> ready;
    int64_t taken = 0, joined = 0;
  } sh;
  const int64_t slots = std::min<int64_t>(n, 4 * int64_t(threads));
  sh.slots.resize(size_t(slots));
  sh.ready.assign(size_t(slots), 0);
  for (Chunk& c : sh.slots)
    c.marks.reserve(size_t(per >> shift) + 2);
  auto work = [&](std::stop_token stop) {
    for (;;) {
      int64_t k;
      {
        std::unique_lock lock(sh.m);
        if (!sh.cv.wait(lock, stop, [&] { return sh.taken >= n || sh.taken < sh.joined + slots; })) return;
        if (sh.taken >= n) return;
        k = sh.taken++;
      }
      Chunk& c = sh.slots[size_t(k % slots)];
      bounds(c, k);
      try {
        read_chunk(c, f, rule, shift, match, shape.block, [&] { return !stop.stop_requested(); });
      } catch (...) { // no memory left for a buffer
        c.error = ENOMEM;
        c.ended = true;
      }
      {
        std::lock_guard lock(sh.m);
        sh.ready[size_t(k % slots)] = 1;
      }
      sh.cv.notify_all();
    }
  };
  // Declared after what they share: on every way out they are told to stop
  // and joined before it goes.
  std::vector<std::jthread> workers;
  workers.reserve(size_t(threads));
  for (int i = 0; i < threads; ++i)
    workers.emplace_back(work);

  const auto tick = std::chrono::milliseconds(std::max(shape.tick_ms, 1));
  bool go = progress(t.line);
  end.stopped = !go;
  for (int64_t k = 0; go && k < n;) {
    const size_t s = size_t(k % slots);
    {
      std::unique_lock lock(sh.m);
      sh.cv.wait_for(lock, tick, [&] { return sh.ready[s] != 0; });
      if (!sh.ready[s]) {
        lock.unlock();
        go = progress(t.line);
        end.stopped = !go;
        continue;
      }
    }
    const Chunk& c = sh.slots[s];
    join(c, t, rule, ix);
    if (last(c, t, ix, end)) break;
    {
      std::lock_guard lock(sh.m);
      sh.ready[s] = 0;
      sh.joined = ++k;
    }
    sh.cv.notify_all();
    go = progress(t.line);
    end.stopped = !go;
  }
  for (std::jthread& w : workers)
    w.request_stop();
  return end;
}

} // namespace

ScanEnd index_rest(LineIndex& ix, const TextFile& f, const LineMatcher* match, const ScanShape& shape,
                   const ScanProgress& progress) {
  if (ix.end_reached()) return {};
  Tally t{ix.count(), ix.blank_run()};
  return read_chunks(f, ix.read_pos(), -1, t, ForwardIndex(ix.forward().every_line()), ix.window_shift(),
                     match, shape, progress, &ix);
}

ScanEnd search_indexed(const LineIndex& ix, const TextFile& f, const LinePlace& from,
                       const LineMatcher& match, const ScanShape& shape, const ScanProgress& progress) {
  if (from.line < 1 || from.line > ix.count() || from.pos >= ix.read_pos()) return {};
  Tally t{from.line - 1, from.run};
  ScanEnd end = read_chunks(f, from.pos, ix.read_pos(), t, ForwardIndex(ix.forward().every_line()),
                            ix.window_shift(), &match, shape, progress, nullptr);
  if (end.found > ix.count()) end.found = 0; // the file has changed under the index
  return end;
}

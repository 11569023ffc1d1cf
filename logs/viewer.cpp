// The report viewer: any text file shown full-screen, 23 lines at a time,
// with scrolling, sideways movement and search. The file is never loaded: as
// the user moves forward, the start of every line is noted in a line index
// (a flat file of 64-bit byte positions in the station's temporary
// directory, one per kept line, without a name on disk), and a bounded cache
// of 23-line pages serves the screen.
#include "core/app.h"
#include "core/core.h"
#include "logs/logs.h"
#include "platform/base/errors.h"
#include "platform/base/memory.h"
#include "platform/base/temp_file.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/text/text_lines.h"
#include "platform/ui/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPage = 23;     // text lines on the screen
constexpr int kCols = 80;     // columns shown
constexpr int kMaxLeft = 180; // the last left column from which Right still moves
constexpr int kTextAttr = attr_of(7, 1);
constexpr int kBarAttr = attr_of(0, 7);
constexpr int kKeyAttr = attr_of(15, 0);
constexpr int64_t kSlotBytes = 5870; // one page slot as the cache counts it
constexpr int64_t kReserve = 10000;  // memory left over after the slots
constexpr int kMaxSlots = 255;

struct SearchVar {
  char text[25];
};

const ScreenDecl kScreen{
    .row = 1,
    .col = 1,
    .rows = 25,
    .cols = 80,
    .attr = kTextAttr,
    .help = "Rep_hlp",
    .items = {
        {.kind = ItemKind::Area, .row = 1, .col = 1, .width = 80, .height = 1, .attr = kBarAttr},
        {.kind = ItemKind::Area, .row = 25, .col = 1, .width = 80, .height = 1, .attr = kBarAttr},
        {.kind = ItemKind::Pause, .row = 1, .col = 2},
    }};
enum Field { kKeyWait = 1 };

// The search text is asked in a screen of its own over row 1, column 13, so
// that Esc leaves the question (nothing before it to back up to).
const ScreenDecl kSearchPrompt{.row = 1,
                               .col = 13,
                               .rows = 1,
                               .cols = 25,
                               .attr = kBarAttr,
                               .help = "Rep_hlp",
                               .items = {
                                   {.kind = ItemKind::Entry,
                                    .row = 1,
                                    .col = 1,
                                    .width = 25,
                                    .attr = kBarAttr,
                                    .pic = {Pic::Text},
                                    .flags = kUpper,
                                    .var = VAR_STR(SearchVar, text)},
                               }};

// ---- the line index ----

// Line n's start position is record n. The newest positions wait in memory
// and go to the file a block at a time.
class LineIndex {
public:
  explicit LineIndex(App& app) : app_(app), file_("KEY", ".###") {
    if (!file_.is_open()) {
      app_.pf.err.set(file_.error());
      CHKERR(app_, "VIEW_/177");
    }
  }

  int64_t count() const { return written_ + int64_t(tail_.size()); }

  void add(int64_t pos) {
    tail_.push_back(pos);
    if (tail_.size() >= kBlock) flush();
  }

  int64_t at(int64_t n) {
    if (n > written_) return tail_[size_t(n - written_ - 1)];
    int64_t pos = 0;
    const ssize_t got = ::pread(file_.fd(), &pos, sizeof pos, (n - 1) * int64_t(sizeof pos));
    if (got != ssize_t(sizeof pos)) {
      app_.pf.err.set(got < 0 ? err::of_errno(errno) : err::RecordNotFound);
      CHKERR(app_, "VIEW_/584");
    }
    return pos;
  }

  // Reads records n, n + 1, ... a block at a time.
  class Reader {
  public:
    Reader(LineIndex& ix, int64_t n) : ix_(ix), n_(n) {}
    int64_t next() {
      const int64_t n = n_++;
      if (n > ix_.written_) return ix_.tail_[size_t(n - ix_.written_ - 1)];
      if (n < first_ || n >= first_ + int64_t(block_.size())) {
        first_ = n;
        block_.resize(size_t(std::min<int64_t>(int64_t(kBlock), ix_.written_ - n + 1)));
        const size_t bytes = block_.size() * sizeof(int64_t);
        const ssize_t got = ::pread(ix_.file_.fd(), block_.data(), bytes, (n - 1) * int64_t(sizeof(int64_t)));
        if (got != ssize_t(bytes)) {
          ix_.app_.pf.err.set(got < 0 ? err::of_errno(errno) : err::RecordNotFound);
          CHKERR(ix_.app_, "VIEW_/584");
        }
      }
      return block_[size_t(n - first_)];
    }

  private:
    LineIndex& ix_;
    int64_t n_;
    int64_t first_ = 0;
    std::vector<int64_t> block_;
  };

private:
  static constexpr size_t kBlock = 64 * 1024;

  void flush() {
    const size_t bytes = tail_.size() * sizeof(int64_t);
    const char* p = reinterpret_cast<const char*>(tail_.data());
    size_t done = 0;
    while (done < bytes) {
      const ssize_t n = ::pwrite(file_.fd(), p + done, bytes - done, written_ * 8 + int64_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        app_.pf.err.set(err::of_errno(n < 0 ? errno : ENOSPC));
        CHKERR(app_, "VIEW_/620");
      }
      done += size_t(n);
    }
    written_ += int64_t(tail_.size());
    tail_.clear();
  }

  App& app_;
  TempFile file_;
  std::vector<int64_t> tail_;
  int64_t written_ = 0;
};

// ---- the page cache ----

struct Slot {
  int64_t first = 0; // the line in row 1; 0: empty
  int count = 0;
  std::vector<Line> lines = std::vector<Line>(kPage);
};

struct Viewer {
  App& app;
  ScreenRun& s;
  TextFile text;
  LineIndex index;
  std::vector<Slot> slots;
  size_t next_slot = 0;
  int64_t top = 1, bottom = 0, last_miss = 0;
  int left = 1;
  ForwardIndex forward; // where indexing goes on
  std::string message;
  Line fetched; // the line fetch() read last, kept while the read-ahead reuses its slot

  Viewer(App& a, ScreenRun& sr, TextFile t) : app(a), s(sr), text(std::move(t)), index(a) {}
};

void show_message(Viewer& v, const std::string& m) { v.s.write(1, 2, pic::fixed(m, 78), kBarAttr); }

void note_read_error(Viewer& v, const char* tag) {
  if (v.text.error() == 0) return;
  v.app.pf.err.set(err::of_errno(v.text.error()));
  CHKERR(v.app, tag);
}

// Index forward until line n is known or the text ends. Returns line n's
// text when it was read on the way.
bool index_to(Viewer& v, int64_t n, Line* out, const LineMatcher* match = nullptr, int64_t* found = nullptr) {
  LineScanner scan(v.text, v.forward.read_pos());
  while (v.index.count() < n) {
    ScannedLine l;
    if (!v.forward.next(scan, l, match != nullptr)) {
      note_read_error(v, "VIEW_/607");
      return false;
    }
    v.index.add(l.start);
    if (match && !l.empty && scan.matches(l, *match)) {
      *found = v.index.count();
      return true;
    }
    if (out && v.index.count() == n) scan.render(l, *out);
  }
  return true;
}

// Line n from the file (not the cache).
bool read_line(Viewer& v, int64_t n, Line& out) {
  if (n < 1) return false;
  if (n <= v.index.count()) {
    v.text.read_line_at(v.index.at(n), out);
    note_read_error(v, "VIEW_/586");
    return true;
  }
  if (v.forward.end_reached()) return false;
  show_message(v, "*** Reading Lines ***");
  return index_to(v, n, &out);
}

bool load_page(Viewer& v, int64_t p) {
  Slot& slot = v.slots[v.next_slot];
  slot.first = p;
  slot.count = 0;
  for (int64_t n = p; n < p + kPage; ++n) {
    if (!read_line(v, n, slot.lines[size_t(slot.count)])) break;
    ++slot.count;
  }
  if (slot.count == 0) {
    slot.first = 0;
    return false;
  }
  v.next_slot = (v.next_slot + 1) % v.slots.size();
  return true;
}

const Slot* slot_of(const Viewer& v, int64_t n) {
  for (const Slot& s : v.slots)
    if (s.first > 0 && n >= s.first && n < s.first + s.count) return &s;
  return nullptr;
}

// Line n through the page cache; null when there is no such line.
const Line* fetch(Viewer& v, int64_t n) {
  if (n < 1) return nullptr;
  if (const Slot* s = slot_of(v, n)) return &s->lines[size_t(n - s->first)];
  if (n > v.index.count() && v.forward.end_reached()) return nullptr;
  const int64_t p = n > v.last_miss ? n : (n >= kPage ? n - (kPage - 1) : 1);
  v.last_miss = n;
  if (!load_page(v, p)) return nullptr;
  const size_t loaded = (v.next_slot + v.slots.size() - 1) % v.slots.size();
  const Slot& got = v.slots[loaded];
  if (n - p >= got.count) return nullptr;
  v.fetched = got.lines[size_t(n - p)];
  if (p == n)
    for (int k = 1; k <= 3 && !(v.forward.end_reached() && p + k * kPage > v.index.count()); ++k)
      load_page(v, p + k * kPage);
  return &v.fetched;
}

std::string visible(const Viewer& v, const Line& l) {
  return std::string(l.text + (v.left - 1), size_t(kCols));
}

void redraw(Viewer& v) {
  int k = 0;
  for (int64_t n = v.top; n < v.top + kPage; ++n) {
    const Line* l = fetch(v, n);
    if (!l) break;
    v.s.write(int(n - v.top) + 2, 1, visible(v, *l), kTextAttr);
    v.bottom = n;
    ++k;
  }
  if (k == 0) v.bottom = v.top - 1;
  if (k < kPage) v.app.pf.screen.fill(k + 2, 1, kPage - k, kCols, ' ', kTextAttr);
}

void draw_bar(Viewer& v) {
  Screen& scr = v.app.pf.screen;
  scr.fill(25, 1, 1, 80, ' ', kBarAttr);
  const std::string rows = std::to_string(v.top) + "-" + std::to_string(std::max(v.bottom, v.top - 1));
  // The rows field widens for long files rather than cutting its numbers.
  const int shift = std::max(0, int(rows.size()) - 11);
  const int64_t kilo = std::min<int64_t>(available_memory() / 1000, 999999);
  struct Part {
    int col;
    std::string text;
    int attr;
  };
  const Part parts[] = {
      {2, "Rows", kBarAttr},
      {7, rows, kBarAttr},
      {20, "Columns", kBarAttr},
      {28, std::to_string(v.left) + "-" + std::to_string(v.left + kCols - 1), kBarAttr},
      {36, "Memory:", kBarAttr},
      {44, pic::number(kilo, 6, false), kBarAttr},
      {50, "K", kBarAttr},
      {53, "\x1B\x12\x1A", kKeyAttr},
      {56, "-Move", kBarAttr},
      {63, "Esc", kKeyAttr},
      {66, "-Exit", kBarAttr},
      {73, "F1", kKeyAttr},
      {75, "-Help", kBarAttr},
  };
  for (const Part& p : parts)
    scr.write(25, p.col + (p.col > 7 ? shift : 0), p.text, p.attr);
}

void ask_search(Viewer& v) {
  show_message(v, "Search for:");
  SearchVar var;
  pic::put(var.text, v.app.search_text);
  {
    ScreenRun ask(v.app.pf, kSearchPrompt, &var);
    ask.alert(key::CtrlEsc);
    ask.accept();
    if (ask.key() == key::Esc || ask.key() == key::CtrlEsc) std::memset(var.text, ' ', sizeof var.text);
  }
  v.app.search_text = pic::rtrim(pic::get(var.text));
  show_message(v, "");
}

void search(Viewer& v) {
  show_message(v, "*** Searching ***");
  const LineMatcher match(v.app.search_text);
  int64_t found = 0;
  // The lines already indexed, straight through the file; then on, indexing.
  const int64_t from = v.top + 1;
  if (from <= v.index.count()) {
    LineIndex::Reader starts(v.index, from);
    int64_t start = starts.next();
    LineScanner scan(v.text, start);
    for (int64_t n = from; n <= v.index.count() && !found;) {
      ScannedLine l;
      if (!scan.next(l, true)) break;
      if (l.start != start) continue; // an empty line the index dropped
      if (!l.empty && scan.matches(l, match)) found = n;
      if (++n <= v.index.count()) start = starts.next();
    }
    note_read_error(v, "VIEW_/586");
  }
  if (!found && !v.forward.end_reached())
    index_to(v, std::numeric_limits<int64_t>::max(), nullptr, &match, &found);
  if (!found) {
    v.message = "*** Not Found ***";
    return;
  }
  if (v.forward.end_reached() && found + kPage - 1 > v.index.count())
    v.top = std::max<int64_t>(1, v.index.count() - (kPage - 1));
  else
    v.top = found;
  redraw(v);
  v.message = "*** Found ***";
}

// One key of the loop.
bool act(Viewer& v, int k) {
  auto end_top = [&] { return std::max<int64_t>(1, v.index.count() - (kPage - 1)); };
  switch (k) {
  case key::Up:
    if (v.top > 1) {
      if (v.bottom == v.top + kPage - 1) --v.bottom;
      --v.top;
      v.app.pf.screen.scroll(2, 1, kPage, kCols, -1, kTextAttr);
      if (const Line* l = fetch(v, v.top)) v.s.write(2, 1, visible(v, *l), kTextAttr);
    } else {
      v.message = "*** Start of Report ***";
    }
    break;
  case key::Down:
    if (const Line* l = fetch(v, v.top + kPage)) {
      const std::string shown = visible(v, *l);
      ++v.top;
      ++v.bottom;
      v.app.pf.screen.scroll(2, 1, kPage, kCols, 1, kTextAttr);
      v.s.write(kPage + 1, 1, shown, kTextAttr);
    } else {
      v.message = "*** End of Report ***";
    }
    break;
  case key::PgUp:
    if (v.top > kPage) {
      v.top -= kPage;
      redraw(v);
    } else {
      if (v.top > 1) {
        v.top = 1;
        redraw(v);
      }
      v.message = "*** Start of Report ***";
    }
    break;
  case key::PgDn:
    if (!v.forward.end_reached()) {
      if (fetch(v, v.top + kPage)) {
        v.top += kPage;
      } else {
        v.top = end_top();
        v.message = "*** End of Report ***";
      }
    } else if (v.top + 2 * kPage - 1 <= v.index.count()) {
      v.top += kPage;
    } else {
      v.top = end_top();
      v.message = "*** End of Report ***";
    }
    redraw(v);
    break;
  case key::CtrlPgUp:
    if (v.top > 1) {
      v.top = 1;
      redraw(v);
    }
    v.message = "*** Start of Report ***";
    break;
  case key::CtrlPgDn:
    if (!v.forward.end_reached()) {
      show_message(v, "*** Reading Lines ***");
      index_to(v, std::numeric_limits<int64_t>::max(), nullptr);
    }
    v.top = end_top();
    redraw(v);
    v.message = "*** End of Report ***";
    break;
  case key::Home:
    if (v.left > 1) {
      v.left = 1;
      redraw(v);
    }
    break;
  case key::End: {
    int longest = 0;
    for (int64_t n = v.top; n <= v.bottom; ++n)
      if (const Line* l = fetch(v, n)) longest = std::max(longest, l->length());
    v.left = std::max(1, longest - longest % 10 - 69);
    redraw(v);
    break;
  }
  case key::Right:
    if (v.left < kMaxLeft) {
      v.left += 10;
      redraw(v);
    }
    break;
  case key::Left:
    if (v.left > 1) {
      v.left -= 10;
      redraw(v);
    }
    break;
  case key::ctrl('S'):
    ask_search(v);
    if (!v.app.search_text.empty()) search(v);
    break;
  case key::ctrl('N'):
    if (v.app.search_text.empty()) ask_search(v);
    if (!v.app.search_text.empty()) search(v);
    break;
  case key::Esc:
  case key::CtrlEsc: return false;
  default: break;
  }
  return true;
}

int slot_count() {
  const int64_t avail = available_memory();
  if (avail <= 0) return kMaxSlots;
  return int(std::clamp<int64_t>((avail - kReserve) / kSlotBytes, 1, kMaxSlots));
}

} // namespace

namespace {
// The viewer on `text` until Esc or Ctrl-Esc; returns that key, 0 when the
// file could not be opened. `every_line`: empty lines are all kept (a
// printed form's image), not shrunk to two. `message` stands in row 1 until
// the first key.
int view(App& app, TextFile text, bool every_line, const std::string& message) {
  if (!text.is_open()) return 0;
  ScreenRun s(app.pf, kScreen);
  Viewer v(app, s, std::move(text));
  v.forward = ForwardIndex(every_line);
  v.slots.resize(size_t(slot_count()));
  redraw(v);
  app.FORM_MESSAGE.clear();
  v.message = message;
  for (;;) {
    if (!v.message.empty()) {
      app.FORM_MESSAGE = v.message;
      v.message.clear();
    }
    show_message(v, app.FORM_MESSAGE);
    draw_bar(v);
    s.select(kKeyWait);
    s.accept();
    const int k = s.key();
    app.FORM_MESSAGE.clear();
    if (!act(v, k)) return k;
  }
}
} // namespace

void VIEW_(App& app, const std::string& file_name) { view(app, TextFile(file_name), false, {}); }

void VIEW_OPEN(App& app, int fd) { view(app, TextFile::of_descriptor(fd), false, {}); }

int VIEW_FORM(App& app, int fd, const std::string& message) {
  return view(app, TextFile::of_descriptor(fd), true, message);
}

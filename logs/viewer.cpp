// The report viewer: any text file shown full-screen, 23 lines at a time,
// with scrolling, sideways movement and search. The file is never loaded: as
// the user moves forward, the lines are indexed (a mark every 64 KiB of text,
// in memory: platform/text/line_index.h), and a bounded cache of 23-line
// pages, allocated as it is used, serves the screen. Reading to the end and
// searching are shared out over several threads, while the message field
// says so on the terminal.
#include "logs/viewer.h"

#include "core/app.h"
#include "core/core.h"
#include "logs/logs.h"
#include "platform/base/errors.h"
#include "platform/base/memory.h"
#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/ui/engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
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
constexpr size_t kSlotsUsed = 32; // at most, allocated as they are used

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
        // The text: the mouse wheel over it is Up or Down.
        {.kind = ItemKind::Area,
         .row = 2,
         .col = 1,
         .width = kCols,
         .height = kPage,
         .attr = kTextAttr,
         .flags = kWheel},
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
  const ViewerPace& pace;
  LineIndex index;
  LineReader reader;
  std::vector<Slot> slots; // grows to `max_slots` as pages are loaded
  size_t max_slots = 1;
  size_t next_slot = 0;
  int64_t top = 1, bottom = 0, last_miss = 0;
  int left = 1;
  std::string message;
  Line fetched;         // the line fetch() read last, kept while the read-ahead reuses its slot
  bool leaving = false; // Esc or Ctrl-Esc was typed during a long read, which stopped

  Viewer(App& a, ScreenRun& sr, TextFile t, bool every_line, const ViewerPace& p)
      : app(a), s(sr), text(std::move(t)), pace(p), index(!every_line), reader(index, text) {}
};

void show_message(Viewer& v, const std::string& m) { v.s.write(1, 2, pic::fixed(m, 78), kBarAttr); }

void note_error(Viewer& v, int error, const char* tag) {
  if (error == 0) return;
  v.app.pf.err.set(err::of_errno(error));
  CHKERR(v.app, tag);
}

// Line n from the file (not the cache).
bool read_line(Viewer& v, int64_t n, Line& out) {
  if (n > v.index.count() && !v.index.end_reached()) show_message(v, "*** Reading Lines ***");
  const bool got = v.reader.read(n, out);
  if (const int error = v.reader.error()) {
    v.reader.clear_error();
    note_error(v, error, v.reader.error_indexing() ? "VIEW_/607" : "VIEW_/586");
  }
  return got;
}

// While a long read goes on: `what` and the line reached, on the terminal
// once the read has taken the pace's first time, then at its interval. A
// look at the keyboard brings the terminal up to date; when the next key
// typed is Esc or Ctrl-Esc, which ends the viewer as soon as it is read, the
// read stops there.
ScanProgress busy(Viewer& v, const char* what) {
  using Steady = std::chrono::steady_clock;
  Steady::time_point due = Steady::now() + std::chrono::milliseconds(v.pace.first_ms);
  return [&v, what, due](int64_t line) mutable {
    const Steady::time_point now = Steady::now();
    if (now < due) return true;
    due = now + std::chrono::milliseconds(v.pace.every_ms);
    show_message(v, std::string(what) + "  " + pic::trim(pic::number(line, 15, true)));
    const std::optional<int> next = v.app.pf.kbd.peek();
    v.leaving = next && (*next == key::Esc || *next == key::CtrlEsc);
    return !v.leaving;
  };
}

Slot& slot_at(Viewer& v, size_t i) {
  if (i == v.slots.size()) v.slots.emplace_back();
  return v.slots[i];
}

bool load_page(Viewer& v, int64_t p) {
  Slot& slot = slot_at(v, v.next_slot);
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
  v.next_slot = (v.next_slot + 1) % v.max_slots;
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
  if (n > v.index.count() && v.index.end_reached()) return nullptr;
  const int64_t p = n > v.last_miss ? n : (n >= kPage ? n - (kPage - 1) : 1);
  v.last_miss = n;
  if (!load_page(v, p)) return nullptr;
  const size_t loaded = (v.next_slot + v.max_slots - 1) % v.max_slots;
  const Slot& got = v.slots[loaded];
  if (n - p >= got.count) return nullptr;
  v.fetched = got.lines[size_t(n - p)];
  if (p == n)
    for (int k = 1; k <= 3 && !(v.index.end_reached() && p + k * kPage > v.index.count()); ++k)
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
  const ScanProgress progress = busy(v, "*** Searching ***");
  int64_t found = 0;
  // The lines already indexed, then on, indexing.
  LinePlace from;
  if (v.top + 1 <= v.index.count() && v.reader.place(v.top + 1, from)) {
    const ScanEnd e = search_indexed(v.index, v.text, from, match, v.pace.shape, progress);
    note_error(v, e.error, "VIEW_/586");
    found = e.found;
  }
  if (const int error = v.reader.error()) {
    v.reader.clear_error();
    note_error(v, error, "VIEW_/586");
  }
  if (!found && !v.leaving && !v.index.end_reached()) {
    const ScanEnd e = index_rest(v.index, v.text, &match, v.pace.shape, progress);
    note_error(v, e.error, "VIEW_/607");
    found = e.found;
  }
  if (v.leaving) return;
  if (!found) {
    v.message = "*** Not Found ***";
    return;
  }
  if (v.index.end_reached() && found + kPage - 1 > v.index.count())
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
    if (!v.index.end_reached()) {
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
    if (!v.index.end_reached()) {
      show_message(v, "*** Reading Lines ***");
      const ScanEnd e = index_rest(v.index, v.text, nullptr, v.pace.shape, busy(v, "*** Reading Lines ***"));
      note_error(v, e.error, "VIEW_/607");
      if (v.leaving) break;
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

int view_text(App& app, TextFile text, bool every_line, const std::string& message, const ViewerPace& pace) {
  if (!text.is_open()) return 0;
  ScreenRun s(app.pf, kScreen);
  Viewer v(app, s, std::move(text), every_line, pace);
  v.max_slots = std::min<size_t>(kSlotsUsed, size_t(slot_count()));
  v.slots.reserve(v.max_slots);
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

void VIEW_(App& app, const std::string& file_name) { view_text(app, TextFile(file_name), false, {}); }

void VIEW_OPEN(App& app, int fd) { view_text(app, TextFile::of_descriptor(fd), false, {}); }

int VIEW_FORM(App& app, int fd, const std::string& message) {
  return view_text(app, TextFile::of_descriptor(fd), true, message);
}

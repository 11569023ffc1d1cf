// The line index: its marks find every kept line where a full index of
// every line's start would, over files whose runs of empty lines, carriage
// returns, long lines and last lines fall across the edges of buffers,
// windows and chunks; a read shared out over threads gives the same index
// as one read line by line; a search lands on the first line below that
// shows the text; a file that grows meanwhile is read on.
#include "fixtures/temp_dir.h"
#include "platform/text/line_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// The kept lines of `text` the slow way: where each starts, and where the
// text ends (a Ctrl-Z or the end of the file).
struct Model {
  std::vector<int64_t> starts;
  int64_t end = 0;
};

Model model_of(const std::string& text, bool shrink) {
  Model m;
  const size_t z = text.find('\x1A');
  const size_t end = z == std::string::npos ? text.size() : z;
  int run = 0;
  for (size_t pos = 0; pos < end;) {
    const size_t lf = text.find('\n', pos);
    const size_t e = lf == std::string::npos || lf >= end ? end : lf;
    Line l;
    render_line(std::string_view(text).substr(pos, e - pos), l);
    const bool empty = l.length() == 0;
    if (!(shrink && empty && run == 2)) m.starts.push_back(int64_t(pos));
    run = empty ? std::min(run + 1, 2) : 0;
    pos = e == lf ? lf + 1 : end;
  }
  m.end = int64_t(end);
  return m;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// Runs of 0 to 5 empty lines of every kind between short lines, long enough
// to cross many buffers, windows and chunks.
std::string empty_runs() {
  const char* empties[] = {"\n", "\r\n", "  \n", "\t\n", "\r\r\n", "abc\r   \n"};
  std::string s;
  for (int i = 0; i < 60; ++i) {
    s += "line " + std::to_string(i) + "\n";
    for (int k = 0; k < i % 6; ++k)
      s += empties[(i + k) % 6];
  }
  return s;
}

struct Text {
  const char* what;
  std::string bytes;
};

const std::vector<Text> kTexts = {
    {"runs of empty lines of every kind", empty_runs()},
    {"a report: lines end in LF then CR", repeat("\rPayment : Sender\n\rDelivery: Hold No  \r\n\n\r", 40)},
    {"lines of carriage returns only", repeat("\r\n\r\r\n\r\r\r\nx\r\n", 30)},
    {"the last line has no line feed", empty_runs() + "the end"},
    {"the last line is empty and has no line feed", "a\n\n\n\n   "},
    {"the file begins with empty lines", "\n\n\n\n\nfirst\n\n\n\n"},
    {"only empty lines", repeat("\n", 50)},
    {"empty once laid out: blanks, tabs past column 255",
     repeat(std::string(300, ' ') + "x\n" + std::string(40, '\t') + "y\n" + "z\n", 10)},
    {"a line longer than the buffers", "a\n" + std::string(5000, 'q') + "\n\n\n\nb\n"},
    {"a Ctrl-Z ends the text", empty_runs() + "before\x1A" + "after\n\n\n"},
    {"a Ctrl-Z right after a line feed", "a\n\n\n\x1A\n\n"},
    {"an empty file", ""},
};

// How an index is read and marked: from one line at a time to many small
// chunks over several threads, with tiny windows and caps so that marks are
// thinned.
struct Shape {
  int threads;
  int64_t chunk;
  size_t block;
  int window_shift;
  size_t max_marks;
};
const Shape kShapes[] = {
    {1, 1 << 20, 4096, 16, 32768}, {2, 7, 3, 0, 2},    {3, 13, 16, 3, 5},
    {4, 64, 4096, 4, 32768},       {4, 3, 64, 2, 3},   {2, 500, 37, 6, 4},
    {1, 16, 5, 3, 32768},          {8, 33, 100, 5, 7},
};

ScanShape scan_shape(const Shape& sh) {
  ScanShape s;
  s.threads = sh.threads;
  s.chunk = sh.chunk;
  s.block = sh.block;
  return s;
}

const ScanProgress kOn = [](int64_t) { return true; };

struct Fixture {
  TempDir dir;
  std::string path = (dir.path / "text.txt").string();
  explicit Fixture(const std::string& bytes) { write_file(path, bytes); }
};

// Every kept line is found at its start, reads as the line there, and the
// index ends where the text does.
void expect_as_model(LineIndex& ix, TextFile& f, const Model& m, const std::string& why) {
  ASSERT_EQ(int64_t(m.starts.size()), ix.count()) << why;
  EXPECT_TRUE(ix.end_reached()) << why;
  EXPECT_EQ(m.end, ix.read_pos()) << why;
  LineReader r(ix, f, 7);
  for (size_t i = 0; i < m.starts.size(); ++i) {
    LinePlace at;
    ASSERT_TRUE(r.place(int64_t(i + 1), at)) << why << ", line " << i + 1;
    ASSERT_EQ(m.starts[i], at.pos) << why << ", line " << i + 1;
  }
  // And backwards, each seek from its mark (some fifty of them: with few
  // marks a seek reads much of the file).
  Line got, want;
  const size_t step = std::max<size_t>(1, m.starts.size() / 50);
  for (size_t i = m.starts.size(); i-- > 0; i -= std::min(i, step - 1)) {
    ASSERT_TRUE(r.read(int64_t(i + 1), got)) << why;
    f.read_line_at(m.starts[i], want);
    ASSERT_EQ(want.str(), got.str()) << why << ", line " << i + 1;
  }
  EXPECT_FALSE(r.read(ix.count() + 1, got)) << why;
  EXPECT_EQ(0, r.error()) << why;
}

// The index read one line at a time through a reader.
void read_line_by_line(LineIndex& ix, const TextFile& f, size_t block) {
  LineReader r(ix, f, block);
  Line l;
  for (int64_t n = 1; r.read(n, l); ++n) {
  }
}

std::vector<std::string> marks_of(const LineIndex& ix) {
  std::vector<std::string> v;
  for (size_t i = 0; i < ix.marks(); ++i) {
    const LinePlace p = ix.mark(i);
    v.push_back(std::to_string(p.line) + "@" + std::to_string(p.pos) + "/" + std::to_string(p.run));
  }
  return v;
}

TEST(LineIndex, TheMarksFindEveryLineAFullIndexWould) {
  for (const Text& t : kTexts)
    for (bool shrink : {true, false}) {
      Fixture fx(t.bytes);
      TextFile f(fx.path);
      const Model m = model_of(t.bytes, shrink);
      for (const Shape& sh : kShapes) {
        const std::string why = std::string(t.what) + (shrink ? "" : ", every line kept") + ", " +
                                std::to_string(sh.threads) + " threads, chunks of " +
                                std::to_string(sh.chunk) + ", windows 2^" + std::to_string(sh.window_shift) +
                                ", cap " + std::to_string(sh.max_marks);
        LineIndex one(shrink, sh.window_shift, sh.max_marks);
        read_line_by_line(one, f, sh.block);
        expect_as_model(one, f, m, why + ", line by line");

        LineIndex all(shrink, sh.window_shift, sh.max_marks);
        const ScanEnd e = index_rest(all, f, nullptr, scan_shape(sh), kOn);
        EXPECT_EQ(0, e.error) << why;
        EXPECT_FALSE(e.stopped) << why;
        expect_as_model(all, f, m, why + ", at once");
        // The shared read marks the very lines the one at a time does.
        EXPECT_EQ(marks_of(one), marks_of(all)) << why;
        EXPECT_EQ(one.blank_run(), all.blank_run()) << why;
        EXPECT_LE(all.marks(), std::max<size_t>(sh.max_marks, 2)) << why;

        // Some lines first (the user moved on), then the rest at once.
        for (int64_t first : {int64_t(1), int64_t(2), int64_t(3), int64_t(m.starts.size() / 2)}) {
          LineIndex part(shrink, sh.window_shift, sh.max_marks);
          LineReader r(part, f, sh.block);
          Line l;
          for (int64_t n = 1; n <= first && r.read(n, l); ++n) {
          }
          index_rest(part, f, nullptr, scan_shape(sh), kOn);
          expect_as_model(part, f, m, why + ", after " + std::to_string(first) + " lines");
          EXPECT_EQ(marks_of(one), marks_of(part)) << why << ", after " << first << " lines";
        }
      }
    }
}

// The first kept line after `from` whose laid-out text shows the needle; 0
// when none.
int64_t model_search(const std::string& text, bool shrink, int64_t from, const std::string& needle) {
  const Model m = model_of(text, shrink);
  const LineMatcher match(needle);
  for (size_t i = size_t(from); i < m.starts.size(); ++i) {
    const size_t pos = size_t(m.starts[i]);
    const size_t lf = text.find_first_of(std::string("\n\x1A", 2), pos);
    Line l;
    render_line(std::string_view(text).substr(pos, (lf == std::string::npos ? text.size() : lf) - pos), l);
    if (match.in(l)) return int64_t(i + 1);
  }
  return 0;
}

TEST(LineIndex, ASearchLandsOnTheFirstLineBelowThatShowsTheText) {
  const std::string text = empty_runs() + "a tab\tGOES here\n" + "overwritten\rNEEDLE\n" + empty_runs() +
                           "needle in lower case\n" + empty_runs() + std::string(250, ' ') +
                           "NEEDLE past 255\n" + "last needle\n";
  Fixture fx(text);
  TextFile f(fx.path);
  struct Case {
    const char* needle;
    int64_t from; // the top line
  };
  const Case cases[] = {{"NEEDLE", 0}, {"NEEDLE", 70},   {"NEEDLE", 200}, {"NEEDLE", 5000}, {"LEITT", 0},
                        {"B   G", 0},  {"TAB     G", 0}, {"ZZZ", 0},      {"LINE 3", 2},    {"LINE 59", 100}};
  for (const Shape& sh : kShapes)
    for (const Case& c : cases) {
      const std::string why = std::string(c.needle) + " below " + std::to_string(c.from) + ", " +
                              std::to_string(sh.threads) + " threads";
      const int64_t want = model_search(text, true, c.from, c.needle);
      const LineMatcher match(c.needle);
      // Nothing indexed yet: the search reads on, and stops at the line found.
      {
        LineIndex ix(true, sh.window_shift, sh.max_marks);
        LineReader r(ix, f, sh.block);
        Line l;
        for (int64_t n = 1; n <= c.from && r.read(n, l); ++n) {
        }
        int64_t found = 0;
        if (ix.count() > c.from) { // read ahead past the top: search those first
          LinePlace at;
          ASSERT_TRUE(r.place(c.from + 1, at));
          found = search_indexed(ix, f, at, match, scan_shape(sh), kOn).found;
        }
        if (!found && !ix.end_reached()) found = index_rest(ix, f, &match, scan_shape(sh), kOn).found;
        EXPECT_EQ(want, found) << why;
        if (found) {
          EXPECT_EQ(found, ix.count()) << why; // the last line indexed
          EXPECT_FALSE(ix.end_reached()) << why;
        }
      }
      // Every line indexed: the search reads the indexed lines.
      {
        LineIndex ix(true, sh.window_shift, sh.max_marks);
        index_rest(ix, f, nullptr, scan_shape(sh), kOn);
        LineReader r(ix, f, sh.block);
        LinePlace at;
        const int64_t found = c.from + 1 <= ix.count() && r.place(c.from + 1, at)
                                  ? search_indexed(ix, f, at, match, scan_shape(sh), kOn).found
                                  : 0;
        EXPECT_EQ(want, found) << why << ", all indexed";
      }
    }
}

TEST(LineIndex, AFileThatGrowsMeanwhileIsReadOn) {
  const std::string first = repeat(empty_runs(), 5), more = "\n\n\n\nappended\n" + empty_runs() + "end\n";
  for (const Shape& sh : kShapes) {
    const std::string why = std::to_string(sh.threads) + " threads, chunks of " + std::to_string(sh.chunk);
    const Model m = model_of(first + more, true);
    // Between two reads of the user's.
    {
      Fixture fx(first);
      TextFile f(fx.path);
      LineIndex ix(true, sh.window_shift, sh.max_marks);
      LineReader r(ix, f, sh.block);
      Line l;
      for (int64_t n = 1; n <= 20 && r.read(n, l); ++n) {
      }
      std::ofstream(fx.path, std::ios::app | std::ios::binary) << more;
      index_rest(ix, f, nullptr, scan_shape(sh), kOn);
      expect_as_model(ix, f, m, why + ", between reads");
    }
    // While the text is read: at the first word of progress, before the
    // last chunk is read. A thread takes a chunk only while fewer than four
    // a thread wait to be joined, so with more chunks than that the last one
    // waits for the first word. (One thread reads chunk by chunk, a word
    // after each.)
    const int64_t chunks = int64_t(first.size()) / sh.chunk;
    if (sh.threads == 1 ? chunks > 1 : chunks > 4 * sh.threads) {
      Fixture fx(first);
      TextFile f(fx.path);
      LineIndex ix(true, sh.window_shift, sh.max_marks);
      bool grown = false;
      index_rest(ix, f, nullptr, scan_shape(sh), [&](int64_t) {
        if (!grown) std::ofstream(fx.path, std::ios::app | std::ios::binary) << more;
        grown = true;
        return true;
      });
      EXPECT_TRUE(grown) << why;
      expect_as_model(ix, f, m, why + ", during the read");
    }
  }
}

TEST(LineIndex, TheProgressCanStopARead) {
  const std::string text = repeat(empty_runs(), 20);
  Fixture fx(text);
  TextFile f(fx.path);
  for (const Shape& sh : kShapes) {
    if (sh.chunk >= 1000) continue; // one chunk: read before the first word
    LineIndex ix(true, sh.window_shift, sh.max_marks);
    int words = 0;
    const ScanEnd e = index_rest(ix, f, nullptr, scan_shape(sh), [&](int64_t) { return ++words < 3; });
    EXPECT_TRUE(e.stopped) << sh.threads << " threads";
    EXPECT_FALSE(ix.end_reached()) << sh.threads << " threads";
    // What was read stands, and reading goes on from there.
    index_rest(ix, f, nullptr, scan_shape(sh), kOn);
    expect_as_model(ix, f, model_of(text, true), std::to_string(sh.threads) + " threads, read again");
  }
}

} // namespace

namespace {

size_t threads_of_this_process() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// The progress throws (the program ends from a look at the keyboard): the
// threads reading are stopped and joined on the way out.
TEST(LineIndex, AProgressThatThrowsLeavesNoThreadBehind) {
  Fixture fx(repeat(empty_runs(), 20));
  TextFile f(fx.path);
  struct Ended {};
  const size_t before = threads_of_this_process();
  ScanShape shape;
  shape.threads = 4;
  shape.chunk = 64;
  LineIndex ix(true, 6, 64);
  EXPECT_THROW(index_rest(ix, f, nullptr, shape, [](int64_t) -> bool { throw Ended{}; }), Ended);
  // A joined thread has stopped running, but the kernel may list it a moment
  // longer while it is taken down: look again until it is gone.
  size_t after = threads_of_this_process();
  for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       after > before && std::chrono::steady_clock::now() < give_up; after = threads_of_this_process())
    std::this_thread::yield();
  EXPECT_EQ(before, after);
  EXPECT_FALSE(ix.end_reached());
}

} // namespace

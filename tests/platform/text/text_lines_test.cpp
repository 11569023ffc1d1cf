#include "platform/text/text_lines.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// The starts of the lines a forward index keeps, read with a small buffer.
std::vector<int64_t> indexed(const std::string& bytes, ForwardIndex fwd) {
  TempDir dir;
  write_file(dir.file("t.txt"), bytes);
  TextFile f(dir.file("t.txt"));
  std::vector<int64_t> starts;
  LineScanner scan(f, fwd.read_pos(), 4);
  ScannedLine l;
  while (fwd.next(scan, l))
    starts.push_back(l.start);
  EXPECT_TRUE(fwd.end_reached());
  EXPECT_EQ(fwd.read_pos(), int64_t(bytes.size()));
  return starts;
}
} // namespace

TEST(ForwardIndex, RunsOfEmptyLinesShrinkToTwoUnlessEveryLineIsKept) {
  // Line starts: a 0, empty 2 3 4 5, " \r" 6 (empty once laid out), b 9, empty 11.
  const std::string text = "a\n\n\n\n\n \r\nb\n\n";
  EXPECT_EQ(indexed(text, ForwardIndex()), (std::vector<int64_t>{0, 2, 3, 9, 11}));
  EXPECT_EQ(indexed(text, ForwardIndex(true)), (std::vector<int64_t>{0, 2, 3, 4, 5, 6, 9, 11}));
  EXPECT_EQ(indexed("", ForwardIndex()), std::vector<int64_t>{});
}

// A text in a field, case ignored, wherever it stands in the field's bytes.
TEST(LineMatcher, FindsTheTextAnywhereInTheField) {
  const struct {
    const char* text;
    std::string field;
    bool found;
  } cases[] = {
      {"spring", "Springfield Bakery", true}, // at the start
      {"BAKERY", "Springfield Bakery", true}, // at the very end
      {"Springfield Bakery", "Springfield Bakery", true},
      {"Springfield Bakery!", "Springfield Bakery", false}, // longer than the field
      {"aab", "aaab", true},                                // the first letter again before it
      {"aab", "aaa", false},
      {"y", "Bakery", true}, // one letter, the last byte
      {"q", "Bakery", false},
      {"ery  ", "Bakery", true}, // the text's trailing blanks do not count
      {"k", std::string("Ba\0ker", 6), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LineMatcher(c.text).in(c.field.data(), c.field.size()), c.found) << c.text << " in " << c.field;
}

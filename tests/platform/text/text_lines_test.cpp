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

// Reading on in key order reads entries ahead of the cursor in runs; what is
// read ahead never hides a change: a write through the service shows at
// once, another station's commit as soon as the reader pauses, and the
// cursor moves exactly as if every entry were read on its own. On both
// stores.
#include "data/files.h"
#include "fixtures/child.h"
#include "fixtures/harness.h"
#include "fixtures/records.h"
#include "fixtures/store_place.h"

#include <gtest/gtest.h>
#include <thread>

namespace {
// The log file of a station.
struct LogFile : Files {
  KeyedFile& f = db.fed_log;
  LogFile(const std::string& dir, const std::string& url) : Files(dir, url) {}
};

LogRecord entry(int32_t num, const char* name = "Robin") { return log_entry(num, "", name); }

struct ReadAhead : ::testing::TestWithParam<StoreKind> {
  TempDir dir;
  const std::string url = database_for(GetParam());
  LogFile a{dir.path.string(), url};
  void SetUp() override {
    TAGO_NEED_STORE(GetParam());
    a.f.create();
    a.f.open();
    a.svc.begin();
    for (int32_t n = 1; n <= 300; ++n) {
      LogRecord l = entry(n);
      a.f.add(&l);
    }
    a.svc.commit();
    ASSERT_FALSE(a.err.failed()) << a.err.text;
    a.f.set(keys::LOG_REC_NUM_KEY);
  }
  // The next `n` entries as "num name" lines.
  std::vector<std::string> read(KeyedFile& f, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      LogRecord l;
      f.next(&l);
      if (f.recno() == 0 || a.err.failed()) break;
      out.push_back(std::to_string(l.REC_NUM) + " " + pic::rtrim(pic::get(l.NAME, 18)));
    }
    return out;
  }
  int32_t next_num() {
    LogRecord l;
    a.f.next(&l);
    return a.err.failed() ? -1 : l.REC_NUM;
  }
};

TEST_P(ReadAhead, WritesThroughTheServiceShowAtOnce) {
  ASSERT_EQ(read(a.f, 100).size(), 100u); // a long run: entries are read ahead
  // Another file object on the same file changes entries beyond the cursor.
  KeyedFile other(a.svc, decl::FED_LOG);
  other.open();
  LogRecord l = entry(150, "New");
  other.add(&l);
  other.get(120, &l);
  other.del();
  other.get(130, &l);
  set(l.NAME, "Changed");
  other.put(&l);
  ASSERT_FALSE(a.err.failed()) << a.err.text;
  std::vector<std::string> rest = read(a.f, 1000);
  ASSERT_EQ(rest.size(), 200u);
  EXPECT_EQ(rest[18], "119 Robin");
  EXPECT_EQ(rest[19], "121 Robin"); // 120 is gone
  EXPECT_EQ(rest[28], "130 Changed");
  EXPECT_EQ(rest[48], "150 Robin");
  EXPECT_EQ(rest[49], "150 New");
  EXPECT_EQ(rest.back(), "300 Robin");
}

TEST_P(ReadAhead, AnotherStationsCommitShowsOnceTheReaderPauses) {
  ASSERT_EQ(read(a.f, 100).size(), 100u);
  Child other([&](Child&) {
    LogFile b(dir.str(), url);
    b.f.open();
    LogRecord l = entry(101, "Elsewhere");
    b.f.add(&l);
    return b.err.failed() ? 1 : 0;
  });
  ASSERT_EQ(other.wait(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the user pauses
  EXPECT_EQ(read(a.f, 2), (std::vector<std::string>{"101 Robin", "101 Elsewhere"}));
}

TEST_P(ReadAhead, TheCursorMovesAsIfEveryEntryWereReadAlone) {
  ASSERT_EQ(read(a.f, 5).size(), 5u);
  a.f.skip(3); // past 6, 7, 8
  EXPECT_EQ(next_num(), 9);
  LogRecord l;
  a.f.previous(&l); // the entry before the gap: 9 again
  EXPECT_EQ(int32_t{l.REC_NUM}, 9);
  a.f.previous(&l);
  EXPECT_EQ(int32_t{l.REC_NUM}, 8);
  EXPECT_EQ(next_num(), 8);
  EXPECT_FALSE(a.f.eof());
  ASSERT_EQ(read(a.f, 292).size(), 292u);
  EXPECT_TRUE(a.f.eof());
  EXPECT_EQ(next_num(), -1);
  EXPECT_EQ(a.err.code, err::RecordNotAvailable);
  // Backwards from the end, in a long run.
  KeyedFile::clear(decl::FED_LOG, &l, KeyedFile::Fill::High);
  a.f.set(keys::LOG_REC_NUM_KEY, &l, INT32_MAX);
  for (int32_t n = 300; n >= 1; --n) {
    a.f.previous(&l);
    ASSERT_EQ(int32_t{l.REC_NUM}, n);
  }
  a.f.previous(&l);
  EXPECT_EQ(a.err.code, err::RecordNotAvailable);
}
TAGO_BOTH_STORES(ReadAhead);
} // namespace

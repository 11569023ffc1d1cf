// The CSV reader and writer: rows, quotes, line ends, faults and limits.
#include "platform/text/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A row as the tests write it: its line, its field texts, its fault.
struct Want {
  // The line its row begins on, counted from 1. Line breaks inside quoted fields count too, so
  // this can run ahead of the row number.
  int64_t line;
  std::vector<std::string> fields;
  // Empty when the row must be read without a fault. Otherwise expect_rows looks for this text
  // inside the reported one and leaves the fields and their count unchecked.
  std::string fault; // a part of the fault text
};

struct Case {
  const char* what;
  std::string in;
  std::vector<Want> rows;
};

const std::vector<Case> kCases = {
    {"CR LF line ends", "a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
    {"LF line ends, no end on the last line", "a,b\nc,d", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
    {"lone CR line ends", "a\rb\r", {{1, {"a"}}, {2, {"b"}}}},
    {"empty fields", ",,\n", {{1, {"", "", ""}}}},
    {"a comma at the very end", "a,", {{1, {"a", ""}}}},
    {"an empty line between rows", "a\n\nb\n", {{1, {"a"}}, {2, {""}}, {3, {"b"}}}},
    {"a quoted comma and line break; the next row counts the line",
     "\"1 Main St, Suite 2\",\"up\r\nstairs\"\r\nx\r\n",
     {{1, {"1 Main St, Suite 2", "up\r\nstairs"}}, {3, {"x"}}}},
    {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\n", {{1, {"say \"hi\"", ""}}}},
    {"blanks are part of a field", " a , b \n", {{1, {" a ", " b "}}}},
    {"a quote inside an unquoted field skips the rest of its line",
     "ab\"c,d\nnext\n",
     {{1, {}, "a double quote inside a field that does not begin with one (field 1)"}, {2, {"next"}}}},
    {"text after a closing quote",
     "x,\"ab\"c,d\r\ny\r\n",
     {{1, {}, "text after the closing quote of a field (field 2)"}, {2, {"y"}}}},
    {"a quoted field never closed",
     "a\n\"open,\nand on",
     {{1, {"a"}}, {2, {}, "a quoted field is not closed"}}},
    {"nothing at all", "", {}},
    {"the bytes of a UTF-8 field as they are", "Z\xC3\xBCrich\n", {{1, {"Z\xC3\xBCrich"}}}},
};

void expect_rows(const std::vector<csv::Row>& got, const Case& c, const std::string& how) {
  // ASSERT_EQ leaves this function on a mismatch, which keeps c.rows[i] below within bounds.
  ASSERT_EQ(got.size(), c.rows.size()) << c.what << how;
  for (size_t i = 0; i < got.size(); ++i) {
    const Want& w = c.rows[i];
    EXPECT_EQ(got[i].line, w.line) << c.what << how << ", row " << i;
    if (!w.fault.empty()) {
      EXPECT_NE(got[i].fault.find(w.fault), std::string::npos) << c.what << how << ": " << got[i].fault;
      continue;
    }
    EXPECT_EQ(got[i].fault, "") << c.what << how;
    std::vector<std::string> texts;
    for (const csv::Field& f : got[i].fields)
      texts.push_back(f.text);
    EXPECT_EQ(texts, w.fields) << c.what << how;
    EXPECT_EQ(got[i].count, w.fields.size()) << c.what << how;
  }
}

TEST(Csv, ReadsRowsWholeAndAByteAtATime) {
  for (const Case& c : kCases) {
    expect_rows(csv::read_all(c.in), c, "");
    // Pieces may end anywhere: inside a quote, between CR and LF.
    std::vector<csv::Row> rows;
    csv::Reader r([&](const csv::Row& row) { rows.push_back(row); });
    for (char ch : c.in)
      r.feed(std::string_view(&ch, 1));
    // finish delivers a last row that has no line end, such as "c,d", and only here can a quote
    // still open be known as never closed.
    r.finish();
    expect_rows(rows, c, " (a byte at a time)");
  }
}

TEST(Csv, EmptyLineIsToldApart) {
  // Both an empty line and a line holding only "" read as one field with empty text; empty_line()
  // is what separates them. The lone comma makes two empty fields.
  auto rows = csv::read_all("\n\"\"\n,\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].empty_line());
  EXPECT_FALSE(rows[1].empty_line()) << "an empty quoted field is a value";
  EXPECT_FALSE(rows[2].empty_line());
}

TEST(Csv, KeepsOnlyWhatItsLimitsAllowButCountsEverything) {
  // At most 4 bytes of a field and 2 fields of a row are kept. "abcdef" keeps "abcd" but reports 6
  // bytes, and the row counts 4 fields though ij and kl are dropped.
  auto rows = csv::read_all("abcdef,\"gh\",ij,kl\n", csv::Limits{4, 2});
  ASSERT_EQ(rows.size(), 1u);
  const csv::Row& r = rows[0];
  EXPECT_EQ(r.count, 4u);
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[0].text, "abcd");
  EXPECT_EQ(r.fields[0].bytes, 6u);
  EXPECT_TRUE(r.fields[0].cut());
  EXPECT_EQ(r.fields[1].text, "gh");
  EXPECT_TRUE(r.fields[1].quoted);
  EXPECT_FALSE(r.fields[1].cut());
}

TEST(Csv, LongLineAndManyFieldsPassThroughBoundedMemory) {
  // A line of 64 MB and one of 100,000 fields, fed in pieces as a file is.
  const std::string piece(1 << 16, 'x');
  std::vector<csv::Row> rows;
  csv::Reader r([&](const csv::Row& row) { rows.push_back(row); });
  // 1024 pieces of 65,536 bytes make one field of 2^26 bytes, and no line end comes until the feed
  // after the loop.
  for (int i = 0; i < 1024; ++i)
    r.feed(piece);
  r.feed("\n");
  std::string commas(100000, ',');
  r.feed(commas + "\n");
  r.finish();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].fields[0].bytes, uint64_t(1) << 26);
  EXPECT_EQ(rows[0].fields[0].text.size(), csv::Limits{}.max_field_bytes);
  EXPECT_EQ(rows[1].line, 2);
  // 100,000 commas separate 100,001 fields; the count goes on after max_fields are stored.
  EXPECT_EQ(rows[1].count, 100001u);
  EXPECT_EQ(rows[1].fields.size(), csv::Limits{}.max_fields);
}

TEST(Csv, WritesFieldsThatReadBackTheSame) {
  const std::vector<std::string> fields = {"plain", "a,b",    "say \"hi\"", "two\r\nlines",
                                           " lead", "trail ", "",           "Z\xC3\xBCrich"};
  const std::string line = csv::row(fields);
  // Quotes go around a field with a comma, a quote, a line break or a blank at either end. The
  // empty field and the UTF-8 one stay bare.
  EXPECT_EQ(line,
            "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",\" lead\",\"trail \",,Z\xC3\xBCrich\r\n");
  auto rows = csv::read_all(line + csv::row({"x"}));
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::string> back;
  for (const csv::Field& f : rows[0].fields)
    back.push_back(f.text);
  EXPECT_EQ(back, fields);
  EXPECT_EQ(rows[1].line, 3);
}

} // namespace

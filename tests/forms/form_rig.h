// What the form tests share: data files made on the spot and reading back
// what a form wrote.
#pragma once
#include "data/files.h"
#include "fixtures/records.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>

namespace form_test {

// Create a data file empty and open it; false (with the error) on failure.
inline ::testing::AssertionResult open_new(Platform& pf, KeyedFile& f) {
  f.create();
  if (!pf.err.failed()) f.open();
  if (pf.err.failed()) return ::testing::AssertionFailure() << f.decl().name << ": " << pf.err.text;
  return ::testing::AssertionSuccess();
}

// The records of a file with numbers up to 64, read by number with a buffer
// of their own.
template <class R> std::vector<std::pair<int32_t, R>> all_records(Platform& pf, KeyedFile& f) {
  std::vector<std::pair<int32_t, R>> out;
  for (int32_t n = 1; n <= 64; ++n) {
    R r{};
    f.get(n, &r);
    if (!pf.err.failed()) out.emplace_back(n, r);
  }
  pf.err.clear();
  return out;
}

// A harness with the recipient file open.
struct RecipientRig : Harness {
  RecipientRig() { EXPECT_TRUE(open_new(pf, app->db.fed_to)); }
  // Add a recipient; its record number.
  int32_t add(const RecRecord& r) {
    app->db.fed_to.add(&r);
    EXPECT_FALSE(pf.err.failed()) << pf.err.text;
    return app->db.fed_to.recno();
  }
  // Read it into the record buffer as the recipient list does before a
  // change or a delete, and set the request.
  void load(int32_t recno, int16_t request) {
    app->db.fed_to.get(recno, &app->db.REC);
    EXPECT_FALSE(pf.err.failed()) << pf.err.text;
    app->FORM_REQUEST = request;
  }
  std::vector<std::pair<int32_t, RecRecord>> stored() { return all_records<RecRecord>(pf, app->db.fed_to); }
};

// Screen positions of a window position.
struct At {
  int row0, col0; // the window's top-left corner on the screen
  int r(int row) const { return row0 + row - 1; }
  int c(int col) const { return col0 + col - 1; }
};

} // namespace form_test

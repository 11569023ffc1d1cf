/*
 * Loads a small table of C library functions by name and checks three outcomes: everything found,
 * one function lacking, and no such library.
 */
#include "platform/base/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
struct Table {
  bool loaded = false;
  std::string error;
  decltype(&::strlen) strlen = nullptr;
  // Without the leading ::, strlen here would name the member above instead of the C function.
  decltype(&::strlen) missing = nullptr;
};

bool fill_strlen(SharedLibrary& so, Table& t) { return so.get(t.strlen, "strlen"); }
bool fill_missing(SharedLibrary& so, Table& t) {
  // The order matters: strlen is found before the second lookup fails, so the test can see that a
  // pointer already filled in is dropped.
  return so.get(t.strlen, "strlen") && so.get(t.missing, "tagomatic_no_such_function");
}
} // namespace

TEST(SharedLibrary, ATableIsLoadedWholeOrNotAtAllAndSaysWhy) {
  const Table t = SharedLibrary::table<Table>("libc.so.6", fill_strlen);
  // Must stop the test on failure, since the call through t.strlen below would otherwise use a
  // null pointer.
  ASSERT_TRUE(t.loaded) << t.error;
  EXPECT_EQ(t.error, "");
  EXPECT_EQ(t.strlen("four"), 4u);

  // A function the library lacks: nothing of the table is kept.
  const Table lacking = SharedLibrary::table<Table>("libc.so.6", fill_missing);
  EXPECT_FALSE(lacking.loaded);
  EXPECT_EQ(lacking.strlen, nullptr);
  EXPECT_NE(lacking.error.find("tagomatic_no_such_function"), std::string::npos) << lacking.error;

  // A library that is not there.
  const Table none = SharedLibrary::table<Table>("libtagomatic-none.so.9", fill_strlen);
  EXPECT_FALSE(none.loaded);
  EXPECT_EQ(none.strlen, nullptr);
  EXPECT_NE(none.error.find("libtagomatic-none.so.9"), std::string::npos) << none.error;
}

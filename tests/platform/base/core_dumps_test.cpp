#include "platform/base/core_dumps.h"

#include "fixtures/child.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {
// In a child: the core limit raised as far as allowed, then the switch with
// `setting`; returns what the child then has: "dumpable soft hard".
std::string after_switch(const char* setting) {
  return in_child([&] {
    rlimit r{};
    getrlimit(RLIMIT_CORE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_CORE, &r);
    switch_off_core_dumps(setting);
    getrlimit(RLIMIT_CORE, &r);
    return std::to_string(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)) + " " + (r.rlim_cur == 0 ? "0" : "raised") +
           " " + (r.rlim_max == 0 ? "0" : "raised");
  });
}

TEST(CoreDumps, OffUnlessTheSettingIsOne) {
  rlimit r{};
  getrlimit(RLIMIT_CORE, &r);
  if (r.rlim_max == 0) GTEST_SKIP() << "core dumps cannot be raised here";
  EXPECT_EQ(after_switch(nullptr), "0 0 0");
  EXPECT_EQ(after_switch(""), "0 0 0");
  EXPECT_EQ(after_switch("yes"), "0 0 0"); // only "1" asks for them
  EXPECT_EQ(after_switch("1"), "1 raised raised");
}
} // namespace

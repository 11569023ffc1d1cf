// The import while other stations work on the same recipient file: their
// holds stay, their new recipients keep their numbers, and the imported
// recipients are numbered after whatever is there when they are stored.
#include "transfer_rig.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace transfer_test;

namespace {

// Another station: its own connection to the same files.
struct OtherStation {
  ScriptConsole keys;
  FixedClock clock{DateTime{2026, 12, 20, 9, 0, 0}};
  Platform pf;
  App app{pf};
  explicit OtherStation(const std::string& dir) : pf(keys, clock, dir) {
    pf.files.set_owner_password(kTestOwnerPassword);
    app.db.fed_to.open();
  }
  // Adds a recipient as the recipient list does; its number, 0 on failure.
  int32_t add(const std::string& name) {
    for (;;) {
      const int32_t num = new_recipient_number(app.db.fed_to, pf.err);
      if (!num) return 0;
      RecRecord r;
      blank(r);
      r.REC_NUM = num;
      pic::put(r.R_NAME, 18, name);
      app.db.fed_to.add(&r);
      if (pf.err.code == err::DuplicateKey) continue;
      return pf.err.failed() ? 0 : num;
    }
  }
};

std::string rows(int n, const std::string& prefix) {
  std::string text = header({"R_NAME"});
  for (int i = 0; i < n; ++i)
    text += prefix + std::to_string(i) + "\r\n";
  return text;
}

TEST(ImportStations, HoldsAndPlaceholdersOfOtherStationsStay) {
  TransferRig h;
  OtherStation b(h.dir.path.string());
  ASSERT_EQ(b.add("Held"), 1);
  // A recipient being typed on the other station: its placeholder.
  ASSERT_EQ(b.add(""), 2);
  RecRecord held;
  b.app.db.fed_to.hold_get(1, &held);
  ASSERT_FALSE(b.pf.err.failed());

  const ImportResult r = h.import_text(rows(3, "New "));
  ASSERT_TRUE(r.ok()) << r.failure;
  EXPECT_EQ(r.first, 3);
  EXPECT_EQ(r.last, 5);
  // The other station still holds its record and saves it.
  pic::put(held.R_NAME, 18, "Held, changed");
  b.app.db.fed_to.put(&held);
  EXPECT_FALSE(b.pf.err.failed()) << b.pf.err.text;
  const auto recs = h.stored();
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(field(recs[0].R_NAME), "Held, changed");
}

TEST(ImportStations, NumbersNeverClashWithAStationAddingMeanwhile) {
  TransferRig h;
  const std::string dir = h.dir.path.string();
  const std::string go = h.dir.file("go"), stop = h.dir.file("stop");
  pid_t pid = fork();
  if (pid == 0) {
    int failures = 0;
    {
      OtherStation b(dir);
      for (int i = 0; access(stop.c_str(), F_OK) != 0 && i < 100000; ++i) {
        if (!b.add("Other " + std::to_string(i))) ++failures;
        if (i == 20) std::ofstream(go) << "";
      }
    }
    _exit(failures ? 1 : 0);
  }
  ASSERT_GT(pid, 0);
  while (access(go.c_str(), F_OK) != 0)
    usleep(1000);
  const ImportResult r = h.import_text(rows(5000, "Imported "));
  std::ofstream(stop) << "";
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other station failed to add";
  ASSERT_TRUE(r.ok()) << r.failure;
  EXPECT_EQ(r.stored, 5000);
  EXPECT_EQ(r.last - r.first, 4999) << "the imported recipients take one run of numbers";
  EXPECT_GT(r.first, 21) << "numbered after what the other station had added";

  std::set<int32_t> numbers;
  int imported = 0;
  for (const RecRecord& rec : h.stored()) {
    const int32_t num = rec.REC_NUM;
    EXPECT_TRUE(numbers.insert(num).second) << num;
    const bool mine = field(rec.R_NAME).starts_with("Imported ");
    imported += mine;
    if (mine) {
      EXPECT_GE(num, r.first);
      EXPECT_LE(num, r.last);
    }
  }
  EXPECT_EQ(imported, 5000);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), int32_t(numbers.size())) << "no number skipped";
}

} // namespace

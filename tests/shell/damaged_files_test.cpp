// Damaged data files at start-up: each of the seven files and the anchor,
// spoiled in each way a disk or a person can spoil it. The stop box names
// the file and says why; no other file changes, and the damaged file is
// never replaced by an empty one. The anchor holds no data: one that is no
// database is put aside under a new name and made anew.
#include "fixtures/damage.h"
#include "fixtures/records.h"
#include "fixtures/shell_fixture.h"
#include "platform/screen/keys.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Every file of the working directory with its bytes (a directory as "<dir>").
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir))
    m[e.path().filename().string()] = e.is_directory() ? "<dir>" : read_file(e.path().string());
  return m;
}

// The reason the stop box gives for a data file spoiled in each way.
const std::map<std::string, std::string> kReasons = {
    {"zero length", "INVALID DATA FILE"},
    {"cut to half", "INVALID DATA FILE"},
    {"random bytes", "INVALID DATA FILE"},
    {"a text file", "INVALID DATA FILE"},
    {"an SQLite file of a foreign layout", "INVALID DATA FILE"},
    {"a directory in its place", "INVALID DATA FILE"},
    {"no read permission", "ACCESS DENIED"},
    {"no write permission", "ACCESS DENIED"},
};

struct File {
  const char* name;
  const char* prefix; // of the stop box's message
};

const File kFiles[] = {
    {"FED_FROM.DAT", "Fed_from: "},
    {"FED_MAIL.DAT", "Fed_mail: "},
    {"FED_TO.DAT", "Fed_to: "},
    {"FED_CTL.DAT", "Fed_ctl: "},
    {"PRINTCTL.DAT", "Printctl: "},
    {"FED_LOG.DAT", "Fed_log: "},
    {"COLOR.DAT", "Error opening color file: "},
};

// A working directory after a first start: every file made, a recipient and
// a log entry in them.
void prepare(Harness& h) {
  deliver_options(h);
  h.keys.key(key::CtrlEsc);
  ASSERT_TRUE(h.run(TAGOMATC));
  DataFiles& db = h.app->db;
  db.fed_to.open();
  RecRecord r = recipient(1, "Lee Recipient");
  db.fed_to.add(&r);
  db.fed_log.open();
  LogRecord l = log_entry(1);
  db.fed_log.add(&l);
  ASSERT_FALSE(h.pf.err.failed()) << h.pf.err.text;
  h.app.reset();
}

TEST(DamagedFiles, EachFileEachDamageStopsAndChangesNothing) {
  int cases = 0;
  for (const File& file : kFiles) {
    for (const damage::Spoil& d : damage::kSpoils) {
      SCOPED_TRACE(std::string(file.name) + ", " + d.what);
      ASSERT_TRUE(kReasons.count(d.what));
      Harness h;
      prepare(h);
      const fs::path target = h.dir.path / file.name;
      d.spoil(target);
      const auto before = snapshot(h.dir.path);
      EXPECT_EQ(start_unprivileged(h.dir.str(), key::CtrlEsc), file.prefix + kReasons.at(d.what));
      chmod(target.c_str(), 0600);
      const auto after = snapshot(h.dir.path);
      EXPECT_EQ(before, after) << "a file changed, or a damaged one was replaced";
      ++cases;
    }
  }
  EXPECT_EQ(cases, 56);
}

// The anchor of changes across files holds no data: one that is no database
// is put aside and made anew; one that cannot be reached stops start-up.
TEST(DamagedFiles, TheAnchor) {
  const struct {
    const char* damage;
    const char* seen;
    bool put_aside;
  } cases[] = {
      {"zero length", "(started)", false},
      {"cut to half", "(started)", false},
      {"random bytes", "(started)", true},
      {"a text file", "(started)", true},
      {"an SQLite file of a foreign layout", "(started)", false},
      {"a directory in its place", ".tagomatic.db: INVALID DATA FILE", false},
      {"no read permission", ".tagomatic.db: ACCESS DENIED", false},
      {"no write permission", ".tagomatic.db: ACCESS DENIED", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const damage::Spoil* d = damage::named(c.damage);
    ASSERT_TRUE(d);
    Harness h;
    prepare(h);
    const fs::path anchor = h.dir.path / ".tagomatic.db";
    d->spoil(anchor);
    auto before = snapshot(h.dir.path);
    EXPECT_EQ(start_unprivileged(h.dir.str(), key::CtrlEsc), c.seen);
    chmod(anchor.c_str(), 0600);
    auto after = snapshot(h.dir.path);
    if (c.put_aside) {
      EXPECT_EQ(after[".tagomatic.db.damaged-1"], before[".tagomatic.db"]) << "kept beside";
      EXPECT_TRUE(fs::is_regular_file(anchor));
    } else if (std::string(c.seen) != "(started)") {
      EXPECT_EQ(before, after);
    }
    // The data are all there, whatever became of the anchor.
    EXPECT_EQ(after["FED_TO.DAT"], before["FED_TO.DAT"]);
    EXPECT_EQ(after["FED_LOG.DAT"], before["FED_LOG.DAT"]);
  }
}

} // namespace

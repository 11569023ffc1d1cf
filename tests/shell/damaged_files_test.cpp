// Damaged data files at start-up: each of the seven files and the anchor,
// spoiled in each way a disk or a person can spoil it. The stop box names
// the file and says why; no other file changes, and the damaged file is
// never replaced by an empty one. The anchor holds no data: one that is no
// database is put aside under a new name and made anew.
#include "platform/keys.h"
#include "platform/picture.h"
#include "shell/shell.h"
#include "shell_fixture.h"
#include "unprivileged.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sqlite3.h>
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

// What an unprivileged program start in `dir` shows in the stop box, or
// "(started)" when it reaches the main screen.
std::string start_in(const std::string& dir) {
  return as_unprivileged(dir, [&] {
    std::string seen = "(no stop box)";
    ScriptConsole keys;
    FixedClock clock{DateTime{2026, 12, 20, 9, 0, 0}};
    Platform pf(keys, clock, dir);
    pf.files.set_owner_password(kTestOwnerPassword);
    keys.probe([&](const Screen& s) {
      seen = s.text(5, 4, 10) == "Edit Lists" ? "(started)" : pic::trim(s.text(13, 17, 48));
    });
    keys.key(key::CtrlEsc); // on the main screen: leaves; on a stop box: quits
    try {
      run_program(pf);
    } catch (const ScriptEnd&) {
    }
    return seen;
  });
}

void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string random_bytes(std::size_t n) {
  std::mt19937 gen(15013);
  std::string s(n, '\0');
  for (char& c : s)
    c = char(gen() & 0xFF);
  return s;
}

struct Damage {
  const char* what;
  std::function<void(const fs::path&)> spoil;
  const char* reason; // for a data file
};

const Damage kDamages[] = {
    {"zero length", [](const fs::path& f) { fs::resize_file(f, 0); }, "INVALID DATA FILE"},
    {"cut to half", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }, "INVALID DATA FILE"},
    {"random bytes",
     [](const fs::path& f) { spit(f, random_bytes(std::max<std::uintmax_t>(fs::file_size(f), 4096))); },
     "INVALID DATA FILE"},
    {"a text file", [](const fs::path& f) { spit(f, "Pat Sender\r\n1 Main Street\r\n"); },
     "INVALID DATA FILE"},
    {"an SQLite file of a foreign layout",
     [](const fs::path& f) {
       fs::remove(f);
       sqlite3* db = nullptr;
       sqlite3_open(f.c_str(), &db);
       sqlite3_exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES(1);", nullptr, nullptr, nullptr);
       sqlite3_close(db);
     },
     "INVALID DATA FILE"},
    {"a directory in its place",
     [](const fs::path& f) {
       fs::remove(f);
       fs::create_directory(f);
     },
     "INVALID DATA FILE"},
    {"no read permission", [](const fs::path& f) { chmod(f.c_str(), 0200); }, "ACCESS DENIED"},
    {"no write permission", [](const fs::path& f) { chmod(f.c_str(), 0400); }, "ACCESS DENIED"},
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
  RecRecord r;
  blank(r);
  r.REC_NUM = 1;
  pic::put(r.R_NAME, 18, "Lee Recipient");
  db.fed_to.add(&r);
  db.fed_log.open();
  LogRecord l;
  blank(l);
  l.REC_NUM = 1;
  db.fed_log.add(&l);
  ASSERT_FALSE(h.pf.err.failed()) << h.pf.err.text;
  h.app.reset();
}

TEST(DamagedFiles, EachFileEachDamageStopsAndChangesNothing) {
  int cases = 0;
  for (const File& file : kFiles) {
    for (const Damage& d : kDamages) {
      SCOPED_TRACE(std::string(file.name) + ", " + d.what);
      Harness h;
      prepare(h);
      const fs::path target = h.dir.path / file.name;
      d.spoil(target);
      const auto before = snapshot(h.dir.path);
      EXPECT_EQ(start_in(h.dir.path.string()), std::string(file.prefix) + d.reason);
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
    const Damage* d = nullptr;
    for (const Damage& x : kDamages)
      if (std::string(x.what) == c.damage) d = &x;
    ASSERT_TRUE(d);
    Harness h;
    prepare(h);
    const fs::path anchor = h.dir.path / ".tagomatic.db";
    d->spoil(anchor);
    auto before = snapshot(h.dir.path);
    EXPECT_EQ(start_in(h.dir.path.string()), c.seen);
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

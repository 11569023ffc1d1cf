// Between its two passes the import keeps the checked recipients aside in a
// temporary file without a name, its owner's alone, gone however the import
// ends. On SQLite they are staged in a scratch database of the store, sealed
// as the file keeps them: no card number in it in the clear. On a database
// they wait in a spool that holds them as checked, card numbers and all: it
// is overwritten with zeros before it is closed.
#include "fixtures/env.h"
#include "fixtures/store_place.h"
#include "fixtures/transfer_rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace transfer_test;

namespace {

namespace fs = std::filesystem;

// The descriptors of this process open on a file of `dir` (the spool), or
// on SQLite's temporary files (their directory fixed when SQLite started).
std::vector<int> kept_aside(const std::string& dir) {
  std::vector<int> fds;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && (target.starts_with(dir + "/") || target.find("/etilqs_") != std::string::npos))
      fds.push_back(std::stoi(e.path().filename().string()));
  }
  return fds;
}

std::string contents(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
    s.append(buf, size_t(n));
  return s;
}

const char* kCard = "4111 2222 3333 4444";
constexpr int kRows = 3000; // more than the import keeps in memory before it writes them out

std::string book(const std::string& last = {}) {
  std::string text = header({"R_NAME", "PAYMENT", "PAYMENT_LINE"});
  for (int i = 0; i < kRows; ++i)
    text += "Name " + std::to_string(i) + ",Credit card," + kCard + "\r\n";
  return text + last;
}

// A station with an empty recipient file, on either store.
struct Desk {
  TempDir dir;
  const std::string url;
  Station s;
  explicit Desk(StoreKind kind) : url(database_for(kind)), s(dir.str(), url) {
    s.app->db.fed_to.create();
    s.app->db.fed_to.open();
    EXPECT_FALSE(s.pf.err.failed()) << s.pf.err.text << " " << s.pf.err.detail;
  }
};

class ImportAside : public testing::TestWithParam<StoreKind> {
protected:
  void SetUp() override { TAGO_NEED_STORE(GetParam()); }
  bool pg() const { return GetParam() == StoreKind::Postgres; }
};

// How an import ends.
struct Case {
  const char* what;
  std::string text;
  bool disk_full; // the disk fills once every row is checked (SQLite only)
  bool stored;
};

TEST_P(ImportAside, NamelessOwnersOnlyAndGoneHoweverItEnds) {
  const Case cases[] = {
      {"every row stored", book(), false, true},
      {"a full disk while storing", book(), true, false},
      {"a bad row after good ones", book("Name,IOU,\r\n"), false, false},
  };
  for (const Case& c : cases) {
    if (c.disk_full && pg()) continue;
    SCOPED_TRACE(c.what);
    Desk d(GetParam());
    OwnTmpdir tmp; // after the desk, whose files are elsewhere
    const std::string path = d.dir.write("in.csv", c.text);
    int kept = -1; // what was kept aside, opened again while the import ran
    struct stat st {};
    ImportEvents ev;
    ev.progress = [&](const char* pass, int64_t, int64_t bytes, int64_t size) {
      if (std::string(pass) != "Checking" || bytes != size || kept >= 0) return;
      if (c.disk_full) d.s.pf.files.set_write_fault({WriteFault::DiskFull, 0});
      // Every row checked: the recipients are aside, and nothing in the
      // directory names where.
      EXPECT_TRUE(tmp.empty());
      const std::vector<int> fds = kept_aside(tmp.dir.str());
      // SQLite makes its scratch file only once its cache overflows.
      if (!pg() && fds.empty()) return;
      ASSERT_EQ(fds.size(), 1u);
      ASSERT_EQ(fstat(fds[0], &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(st.st_nlink, 0u);
      kept = open(("/proc/self/fd/" + std::to_string(fds[0])).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(kept, 0);
      const std::string held = contents(kept);
      if (pg()) {
        EXPECT_NE(held.find(kCard), std::string::npos) << "not the recipients' spool";
      } else {
        EXPECT_EQ(held.find(kCard), std::string::npos) << "a card number in the clear";
        EXPECT_EQ(held.find("Name 1"), std::string::npos) << "a record in the clear";
      }
    };
    const ImportResult r = import_recipients(d.s.pf.files, d.s.app->db.fed_to, path, ImportOptions{}, ev);
    d.s.pf.files.set_write_fault({});
    EXPECT_EQ(r.ok(), c.stored) << r.failure;
    EXPECT_EQ(d.s.app->db.fed_to.records(), c.stored ? kRows : 0);
    if (!pg() && kept < 0) continue;
    ASSERT_GE(kept, 0);
    const std::string left = contents(kept);
    close(kept);
    if (pg()) {
      EXPECT_EQ(left.find_first_not_of('\0'), std::string::npos) << "the spool was not wiped";
    }
    EXPECT_EQ(left.find(kCard), std::string::npos);
    EXPECT_TRUE(kept_aside(tmp.dir.str()).empty()) << "still open";
    EXPECT_TRUE(tmp.empty());
  }
}

// A dry run keeps nothing aside.
TEST_P(ImportAside, DryRunKeepsNothing) {
  Desk d(GetParam());
  OwnTmpdir tmp;
  const std::string path = d.dir.write("in.csv", book());
  size_t seen = 99;
  ImportEvents ev;
  ev.progress = [&](const char*, int64_t, int64_t, int64_t) { seen = kept_aside(tmp.dir.str()).size(); };
  EXPECT_TRUE(import_recipients(d.s.pf.files, d.s.app->db.fed_to, path, ImportOptions{true}, ev).ok());
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(d.s.app->db.fed_to.records(), 0);
}

TAGO_BOTH_STORES(ImportAside);

} // namespace

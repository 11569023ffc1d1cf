// Between its two passes the import keeps the checked recipients, card
// numbers and all, in a temporary file: one without a name, its owner's
// alone, overwritten with zeros and closed however the import ends.
#include "fixtures/env.h"
#include "fixtures/transfer_rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace transfer_test;

namespace {

namespace fs = std::filesystem;

// The descriptors of this process open on a file in `dir`.
std::vector<int> open_in(const std::string& dir) {
  std::vector<int> fds;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.starts_with(dir + "/")) fds.push_back(std::stoi(e.path().filename().string()));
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
constexpr int kRows = 1300; // more than the import keeps in memory before it writes them out

std::string book(int rows, const std::string& last = {}) {
  std::string text = header({"R_NAME", "PAYMENT", "PAYMENT_LINE"});
  for (int i = 0; i < rows; ++i)
    text += "Name " + std::to_string(i) + ",Credit card," + kCard + "\r\n";
  return text + last;
}

// How an import ends, and what it leaves behind.
struct Case {
  const char* what;
  std::string text;
  bool disk_full = false; // the disk fills once every row is checked
  bool stored;
};

TEST(ImportSpool, NamelessOwnersOnlyWipedAndClosedHoweverItEnds) {
  const Case cases[] = {
      {"every row stored", book(kRows), false, true},
      {"a full disk while storing", book(kRows), true, false},
      {"a bad row after good ones", book(kRows, "Name,IOU,\r\n"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransferRig h;
    OwnTmpdir tmp; // after the rig, whose files are elsewhere
    const std::string path = h.write("in.csv", c.text);
    int kept = -1; // the spool, opened again while the import ran
    struct stat st {};
    ImportEvents ev;
    ev.progress = [&](const char* pass, int64_t rows, int64_t bytes, int64_t size) {
      if (std::string(pass) != "Checking" || bytes != size || kept >= 0) return;
      // Every row checked: the spool holds them, and nothing in the
      // directory names it.
      EXPECT_TRUE(tmp.empty());
      const std::vector<int> fds = open_in(tmp.dir.str());
      ASSERT_EQ(fds.size(), 1u);
      ASSERT_EQ(fstat(fds[0], &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(st.st_nlink, 0u);
      kept = open(("/proc/self/fd/" + std::to_string(fds[0])).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(kept, 0);
      EXPECT_NE(contents(kept).find(kCard), std::string::npos) << "not the recipients' spool";
      EXPECT_EQ(rows, kRows + (c.stored || c.disk_full ? 0 : 1));
      if (c.disk_full) h.pf.files.set_write_fault({WriteFault::DiskFull, 0});
    };
    const ImportResult r = import_recipients(h.pf.files, h.app->db.fed_to, path, ImportOptions{}, ev);
    h.pf.files.set_write_fault({});
    EXPECT_EQ(r.ok(), c.stored) << r.failure;
    EXPECT_EQ(h.app->db.fed_to.records(), c.stored ? kRows : 0);
    ASSERT_GE(kept, 0);
    const std::string left = contents(kept);
    close(kept);
    EXPECT_EQ(left.find_first_not_of('\0'), std::string::npos) << "the spool was not wiped";
    EXPECT_GE(left.size(), size_t(st.st_size));
    EXPECT_TRUE(open_in(tmp.dir.str()).empty()) << "the spool is still open";
    EXPECT_TRUE(tmp.empty());
  }
}

// A dry run keeps nothing aside.
TEST(ImportSpool, DryRunMakesNone) {
  TransferRig h;
  OwnTmpdir tmp;
  const std::string path = h.write("in.csv", book(10));
  size_t seen = 99;
  ImportEvents ev;
  ev.progress = [&](const char*, int64_t, int64_t, int64_t) { seen = open_in(tmp.dir.str()).size(); };
  EXPECT_TRUE(import_recipients(h.pf.files, h.app->db.fed_to, path, ImportOptions{true}, ev).ok());
  EXPECT_EQ(seen, 0u);
}

} // namespace

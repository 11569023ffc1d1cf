// tagomatic backup and tagomatic restore run as the program: a restore gives
// the files' records and key metadata byte for byte, from either engine into
// either; it goes only into an empty place and refuses a backup that is cut
// short, altered or made under another owner password, leaving the place as
// it was; the backup file is made whole or not at all, private to its owner,
// never over another file, and holds no card number in the clear.
#include "backup/backup.h"
#include "backup/backup_file.h"
#include "fixtures/keeping_desk.h"
#include "platform/base/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string place(StoreKind k) { return k == StoreKind::Sqlite ? "SQLite" : "PostgreSQL"; }

// A full desk on one store, and its backup.
struct Backed {
  TempDir dir, out;
  std::string url;
  std::string file = out.file("desk.backup");
  Ran made;
  explicit Backed(StoreKind kind) : url(database_for(kind)) {
    fill_desk(dir.str(), url);
    made = tagomatic_in(dir.str(), url, {"backup", file});
  }
};

// Every file of two places holds the same records and key metadata.
void expect_same_files(const std::string& dir_a, const std::string& url_a, const std::string& dir_b,
                       const std::string& url_b) {
  for (const FileDecl* d : decl::all()) {
    const std::vector<std::string> a = raw_records(dir_a, url_a, *d), b = raw_records(dir_b, url_b, *d);
    EXPECT_FALSE(a.empty()) << d->name;
    EXPECT_EQ(a, b) << d->name;
    EXPECT_EQ(raw_key_metadata(dir_a, url_a, *d), raw_key_metadata(dir_b, url_b, *d)) << d->name;
  }
}

class RestoreAcross : public testing::TestWithParam<std::pair<StoreKind, StoreKind>> {
protected:
  void SetUp() override {
    TAGO_NEED_STORE(GetParam().first);
    TAGO_NEED_STORE(GetParam().second);
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, RestoreAcross,
                         testing::Values(std::pair{StoreKind::Sqlite, StoreKind::Sqlite},
                                         std::pair{StoreKind::Sqlite, StoreKind::Postgres},
                                         std::pair{StoreKind::Postgres, StoreKind::Sqlite},
                                         std::pair{StoreKind::Postgres, StoreKind::Postgres}),
                         [](const auto& i) { return place(i.param.first) + "To" + place(i.param.second); });

TEST_P(RestoreAcross, GivesEveryRecordAndKeyByteForByte) {
  const auto [from, to] = GetParam();
  Backed b(from);
  ASSERT_EQ(b.made.status, 0) << b.made.err;
  EXPECT_NE(b.made.out.find("the backup is useless without the owner password"), std::string::npos)
      << b.made.out;
  TempDir work;
  const std::string dir = work.file("restored");
  const std::string url = to == StoreKind::Postgres ? pg_test::server().new_database() : "";
  std::vector<std::string> args{"restore", b.file};
  if (url.empty())
    args.push_back(dir);
  else
    args.insert(args.end(), {"--database", url});
  const Ran r = tagomatic_in(work.str(), "", args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("FED_TO.DAT: 4 records restored\n"), std::string::npos) << r.out;
  expect_same_files(b.dir.str(), b.url, dir, url);

  // The restored desk works under the same owner password: its records read
  // back, its keys order them, and a new recipient's record is numbered
  // above the one deleted before the backup.
  Files restored(dir, url);
  KeyedFile& fed_to = restored.db.fed_to;
  fed_to.open();
  ASSERT_FALSE(restored.err.failed()) << restored.err.text << " " << restored.err.detail;
  std::vector<std::string> names;
  for (const RecRecord& rec : in_key_order<RecRecord>(fed_to, restored.err, keys::REC_R_NAME_KEY))
    names.push_back(trimmed(rec.R_NAME) + " " + trimmed(rec.PAYMENT_LINE));
  EXPECT_EQ(names,
            (std::vector<std::string>{"Recipient 2 340000000000009", "Recipient 3 4111111111111111",
                                      "Recipient 4 5500005555555559", "Robin Recipient 5500005555555559"}));
  RecRecord added = recipient(9, "Added Later");
  fed_to.add(&added);
  EXPECT_EQ(fed_to.recno(), 6);
  EXPECT_EQ(tagomatic_in(work.str(), url, {"-C", url.empty() ? dir : work.str(), "check"}).status, 0);
}

// The key metadata goes whole, whatever its columns: one the program of the
// restoring side does not keep is refused, never dropped.
TEST(Restore, KeyMetadataTravelsWhole) {
  TAGO_NEED_PG();
  Backed b(StoreKind::Postgres);
  ASSERT_EQ(pg_test::exec(b.url, "ALTER TABLE tagomatic.files ADD COLUMN derivation text"), "");
  ASSERT_EQ(pg_test::exec(b.url, "UPDATE tagomatic.files SET derivation = 'argon2id, ' || name"), "");
  fs::remove(b.file);
  ASSERT_EQ(tagomatic_in(b.dir.str(), b.url, {"backup", b.file}).status, 0);

  TempDir work;
  const std::string url = pg_test::server().new_database();
  ASSERT_EQ(tagomatic_in(work.str(), "", {"restore", b.file, "--database", url}).status, 1)
      << "the column is not there yet";
  ErrorState e;
  FileService prepared(e, work.str(), url);
  prepared.prepare();
  ASSERT_EQ(pg_test::exec(url, "ALTER TABLE tagomatic.files ADD COLUMN derivation text"), "");
  const Ran r = tagomatic_in(work.str(), "", {"restore", b.file, "--database", url});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pg_rows(url, "SELECT derivation FROM tagomatic.files WHERE name = 'FED_TO.DAT'"),
            std::vector<std::string>{"argon2id, FED_TO.DAT"});

  const std::string dir = work.file("desk");
  const Ran into_sqlite = tagomatic_in(work.str(), "", {"restore", b.file, dir});
  EXPECT_EQ(into_sqlite.status, 1);
  EXPECT_NE(
      into_sqlite.err.find("its key metadata has a column 'derivation' that this program does not know"),
      std::string::npos)
      << into_sqlite.err;
  EXPECT_FALSE(fs::exists(dir)) << "left as it was";
}

// A backup's sections, their digests made anew after `change`: what anyone
// who alters a backup on purpose can do.
std::string rechained(const std::string& backup,
                      const std::function<void(std::string&, std::string&)>& change) {
  std::string out;
  backup_file::Writer w([&](std::string_view b) {
    out.append(b);
    return 0;
  });
  for (size_t at = backup_file::kOpening.size(); at + 8 <= backup.size();) {
    std::string kind = backup.substr(at, 4);
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
      n = (n << 8) | uint8_t(backup[at + 4 + size_t(i)]);
    std::string payload = backup.substr(at + 8, n);
    change(kind, payload);
    backup_file::Payload p;
    p.bytes(payload);
    EXPECT_EQ(w.section(kind, p), 0);
    at += 8 + n + cipher::Digest::Bytes;
  }
  return out;
}

TEST(Restore, RefusesWhatIsNotWholeAndLeavesThePlaceAsItWas) {
  Backed b(StoreKind::Sqlite);
  ASSERT_EQ(b.made.status, 0) << b.made.err;
  const std::string bytes = read_file(b.file);
  TempDir work;
  std::string flipped = bytes;
  flipped[bytes.size() / 2] = char(flipped[bytes.size() / 2] ^ 1);
  // The first recipient given the number of the next, its digests made anew.
  const std::string renumbered = rechained(bytes, [](std::string& kind, std::string& payload) {
    if (kind == "RECS" && payload.size() > 12 && (uint8_t(payload[8]) | uint8_t(payload[9]) << 8) == 298)
      payload[4] = char(payload[4] + 1);
  });
  const struct {
    const char* what;
    std::string bytes;
    std::string why;
  } cases[] = {
      {"cut to half", bytes.substr(0, bytes.size() / 2), "the backup is cut short: it ends inside section"},
      {"cut at its last byte", bytes.substr(0, bytes.size() - 1),
       "the backup is cut short: it ends inside section"},
      {"a byte changed", flipped, "the backup was altered or damaged: the digest of section"},
      {"bytes after its end", bytes + "\n", "the backup was altered or damaged: bytes follow its end"},
      {"empty", "", "the backup is empty: not a Tagomatic backup"},
      {"a text file", "FED_FROM.DAT\nFED_TO.DAT\n", "the backup is not a Tagomatic backup"},
      {"a record numbered as the next", renumbered,
       "the backup was altered or damaged: a record of FED_TO.DAT"},
  };
  for (const auto& c : cases) {
    const std::string file =
        work.write(std::string("bad-") + std::to_string(&c - cases) + ".backup", c.bytes);
    const std::string dir = work.file(std::string("into-") + std::to_string(&c - cases));
    const Ran r = tagomatic_in(work.str(), "", {"restore", file, dir});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("; nothing was restored\n"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir)) << c.what << ": the directory it made is gone";
  }

  // Another owner password: refused before anything is written.
  const std::string dir = work.file("other-password");
  const Ran other = tagomatic_in(work.str(), "", {"restore", b.file, dir}, "another-password");
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err,
            "tagomatic: " + b.file +
                ": the backup's FED_TO.DAT does not open under the owner password set here: it was made "
                "under another one; set that one, then restore again; nothing was restored\n");
  EXPECT_FALSE(fs::exists(dir));
}

// A record whose image does not open where it stands (here the images of
// two recipients swapped, the digests made anew): the restore puts it back
// as it is, as a rebuild keeps it, and says so; the check names it.
TEST(Restore, KeepsADamagedRecordAsItIsAndSaysSo) {
  Backed b(StoreKind::Sqlite);
  ASSERT_EQ(b.made.status, 0) << b.made.err;
  const std::string swapped = rechained(read_file(b.file), [](std::string& kind, std::string& payload) {
    const size_t one = 4, two = one + 8 + 298;
    if (kind != "RECS" || payload.size() < two + 8 + 298 ||
        (uint8_t(payload[one + 4]) | uint8_t(payload[one + 5]) << 8) != 298)
      return;
    std::string a = payload.substr(one + 8, 298), c = payload.substr(two + 8, 298);
    payload.replace(one + 8, 298, c);
    payload.replace(two + 8, 298, a);
  });
  TempDir work;
  const std::string file = work.write("swapped.backup", swapped);
  const Ran r = tagomatic_in(work.str(), "", {"restore", file, "desk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.out.find("FED_TO.DAT, record 1: damaged in the backup as it was in the files backed up; restored as "
                 "it is, without key entries\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("FED_TO.DAT, record 2: damaged"), std::string::npos) << r.out;
  EXPECT_EQ(raw_records(work.file("desk"), "", decl::FED_TO).size(), 4u);
  const Ran c = tagomatic_in(work.file("desk"), "", {"check"});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.out.find("FED_TO.DAT, record 1: it cannot be deciphered: its image is damaged, or is another "
                       "record's\n"),
            std::string::npos)
      << c.out;
}

TEST(Restore, GoesIntoAnEmptyPlaceOnly) {
  Backed b(StoreKind::Sqlite);
  ASSERT_EQ(b.made.status, 0) << b.made.err;
  TempDir work;
  fs::create_directory(work.path / "busy");
  write_file(work.file("busy/notes.txt"), "not a data file\n");
  Ran r = tagomatic_in(work.str(), "", {"restore", b.file, "busy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "tagomatic: " + b.file +
          ": busy is not empty; a backup is restored into an empty directory only; nothing was restored\n");
  EXPECT_EQ(fs::directory_iterator(work.path / "busy")->path().filename(), "notes.txt");
  EXPECT_EQ(read_file(work.file("busy/notes.txt")), "not a data file\n");

  // Into the desk it came from: refused, the desk as it was.
  const std::vector<std::string> before = raw_records(b.dir.str(), "", decl::FED_TO);
  r = tagomatic_in(work.str(), "", {"restore", b.file, b.dir.str()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(raw_records(b.dir.str(), "", decl::FED_TO), before);

  // An empty directory is taken.
  fs::create_directory(work.path / "empty");
  r = tagomatic_in(work.str(), "", {"restore", b.file, "empty"});
  EXPECT_EQ(r.status, 0) << r.err;
  expect_same_files(b.dir.str(), "", work.file("empty"), "");

  if (!pg_test::server().up()) return;
  // A database holding data: refused, its data as they were.
  const std::string url = pg_test::server().new_database();
  ASSERT_EQ(run_setup({"--database", url}, kTestOwnerPassword).status, 0);
  const std::vector<std::string> printers = raw_records("", url, decl::PRINTCTL);
  r = tagomatic_in(work.str(), "", {"restore", b.file, "--database", url});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("the database holds data already (FED_CTL.DAT: 1 records); a backup is restored into an "
                 "empty database only; nothing was restored"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(raw_records("", url, decl::PRINTCTL), printers);
}

TEST(Backup, IsPrivateWholeAndNeverOverAnotherFile) {
  Backed b(StoreKind::Sqlite);
  ASSERT_EQ(b.made.status, 0) << b.made.err;
  struct stat st {};
  ASSERT_EQ(stat(b.file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Made even where every file may be read by all: still its owner's only.
  const std::string open_umask = b.out.file("umask.backup");
  const Ran u =
      run_process({"sh", "-c",
                   "umask 000; exec env TAGOMATIC_OWNER_PASSWORD=x XDG_CONFIG_HOME=/nonexistent \"$0\" "
                   "backup \"$1\"",
                   kTagomatic, open_umask},
                  b.dir.str());
  ASSERT_EQ(u.status, 0) << u.err;
  ASSERT_EQ(stat(open_umask.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Never over a file that is there.
  const std::string kept = b.out.write("kept.txt", "someone's notes\n");
  Ran r = tagomatic_in(b.dir.str(), "", {"backup", kept});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tagomatic: " + kept + ": there is a file of that name already; a backup never replaces one\n");
  EXPECT_EQ(read_file(kept), "someone's notes\n");

  // One that fails leaves nothing behind.
  write_file(b.dir.file("FED_LOG.DAT"), "Pat Sender\r\n1 Main Street\r\n");
  const auto before = std::distance(fs::directory_iterator(b.out.path), fs::directory_iterator());
  const std::string failed = b.out.file("failed.backup");
  r = tagomatic_in(b.dir.str(), "", {"backup", failed});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "tagomatic: FED_LOG.DAT: INVALID DATA FILE (file is not a database); no backup was written\n");
  EXPECT_FALSE(fs::exists(failed));
  EXPECT_EQ(std::distance(fs::directory_iterator(b.out.path), fs::directory_iterator()), before);
}

TEST(Backup, HoldsNoCardNumberInTheClear) {
  for (StoreKind kind : {StoreKind::Sqlite, StoreKind::Postgres}) {
    if (kind == StoreKind::Postgres && !pg_test::server().up()) continue;
    SCOPED_TRACE(place(kind));
    Backed b(kind);
    ASSERT_EQ(b.made.status, 0) << b.made.err;
    const std::string bytes = read_file(b.file);
    ASSERT_GT(bytes.size(), 4000u);
    for (const std::string& card : kStoredCards)
      EXPECT_EQ(bytes.find(card), std::string::npos) << card;
    // Nor anything else of a recipient: the keys, which hold the names in
    // the clear, are made anew from the records on restore.
    for (const char* text : {"Robin Recipient", "ROBIN RECIPIENT", "Recipient 3", "11/29"})
      EXPECT_EQ(bytes.find(text), std::string::npos) << text;
    // What is not enciphered is there as it is stored.
    EXPECT_NE(bytes.find("Pat Sender"), std::string::npos);
    if (kind == StoreKind::Sqlite) {
      const std::string clear = read_file(b.dir.file("FED_TO.DAT"));
      EXPECT_NE(clear.find("ROBIN RECIPIENT"), std::string::npos) << "the data file's key holds it";
    }
  }
}

} // namespace

// What another puts into the place while the backup is being checked (a
// second restore, a copy) is neither written over nor removed.
TEST(Restore, LeavesWhatArrivesInThePlaceMeanwhile) {
  Backed b(StoreKind::Sqlite);
  ASSERT_EQ(b.made.status, 0) << b.made.err;
  TempDir work;
  const std::string dir = work.file("desk");
  const UniqueFd fd(::open(b.file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  bool arrived = false;
  const RestoreResult r =
      restore_backup(fd.get(), {.dir = dir, .owner_password = std::string(kTestOwnerPassword)},
                     [&](const std::string& step, int64_t, int64_t) {
                       if (arrived || !step.starts_with("checking the backup")) return;
                       write_file(dir + "/FED_TO.DAT", "another's file\n");
                       arrived = true;
                     });
  ASSERT_TRUE(arrived);
  EXPECT_EQ(r.failure, dir + " is not empty; a backup is restored into an empty directory only");
  EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(read_file(dir + "/FED_TO.DAT"), "another's file\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

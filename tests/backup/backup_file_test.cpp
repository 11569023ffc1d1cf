// The backup file: what is written reads back the same, and a backup cut at
// any byte, changed in any byte, or made with lengths that lie (its digests
// made anew, as anyone could) is refused with the reason, never read past
// its bounds.
#include "backup/backup.h"
#include "fixtures/keeping_desk.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

namespace {

using backup_file::Payload;

// A descriptor reading `bytes`.
struct Bytes {
  // The descriptor is an anonymous file in memory, so a test that rereads a backup thousands of
  // times leaves nothing on disk.
  int fd = memfd_create("backup", MFD_CLOEXEC);
  explicit Bytes(const std::string& bytes) {
    // EXPECT, not ASSERT: GoogleTest's fatal checks return from the function, which a constructor
    // does not allow. Had memfd_create failed, fd would be -1 and this check would report it.
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // The write leaves the offset at the end of the file; without going back, a read from the
    // current position would find nothing.
    lseek(fd, 0, SEEK_SET);
  }
  ~Bytes() { close(fd); }
};

// Reads a backup whole: "" when it is sound, else why not.
std::string read_whole(const std::string& bytes, int64_t* records = nullptr) {
  Bytes b(bytes);
  backup_file::Reader in(b.fd);
  backup_file::Header h;
  // The header is read first, as the file and record sections are read against it. When it is
  // refused, *records is left as it was.
  if (!in.head(h)) return in.failure();
  const FileDecl* d;
  StoredFile f;
  StoredFiles::Batch batch;
  int64_t n = 0;
  // next_file() and records() give false at a sound end and on a failure alike, so the loops
  // simply stop; only failure() afterwards tells which it was.
  while (in.next_file(d, f))
    while (in.records(batch))
      n += int64_t(batch.size());
  if (records) *records = n;
  return in.failure();
}

// Fixed values, so that the reading test can compare them literally. The list of files is not set
// here, yet seven are read back: write_backup supplies it.
backup_file::Header header_of(const std::string& from) {
  backup_file::Header h;
  h.program = "9.9.9";
  h.made = "2026-12-20 22:45:07 UTC";
  h.from = from;
  h.engine = "SQLite files";
  return h;
}

// The backup of a full desk (else one of the options, a sender, a
// recipient and a log entry), as bytes.
struct Backed {
  TempDir dir;
  std::string bytes;
  BackupResult result;
  // The small form keeps the two tests that go through every byte quick: they read the backup
  // again for each byte, so their cost grows with the square of its size.
  explicit Backed(bool full = true) {
    if (full) {
      fill_desk(dir.str());
    } else {
      Files f(dir.str());
      for (KeyedFile* k : {&f.db.fed_from, &f.db.fed_to, &f.db.fed_ctl, &f.db.fed_log}) {
        k->create();
        k->open();
      }
      CtlRecord c = stock_options();
      f.db.fed_ctl.add(&c);
      FedRecord s = stock_sender();
      f.db.fed_from.add(&s);
      RecRecord r = stock_recipient();
      f.db.fed_to.add(&r);
      LogRecord l = log_entry(7, "00000000038");
      f.db.fed_log.add(&l);
    }
    const auto files = stored_files(dir.str(), "");
    // The sink gathers the pieces in the order they are written and returns 0 to say that each was
    // taken.
    result = write_backup(*files, header_of(dir.str()), [&](std::string_view b) {
      bytes.append(b);
      return 0;
    });
    EXPECT_EQ(result.failure, "");
  }
};

TEST(BackupFile, ReadsBackWhatWasWritten) {
  Backed b;
  EXPECT_EQ(b.result.bytes, int64_t(b.bytes.size()));
  // Per file, in the order of the names checked below: FED_TO.DAT has the 4, PRINTCTL.DAT one
  // record per delivered printer, FED_LOG.DAT the 12.
  EXPECT_EQ(b.result.records, 1 + 1 + 4 + 1 + int64_t(delivered_printers().size()) + 12 + 1);
  Bytes in_bytes(b.bytes);
  backup_file::Reader in(in_bytes.fd);
  backup_file::Header h;
  ASSERT_TRUE(in.head(h)) << in.failure();
  EXPECT_EQ(h.program, "9.9.9");
  EXPECT_EQ(h.made, "2026-12-20 22:45:07 UTC");
  EXPECT_EQ(h.from, b.dir.str());
  ASSERT_EQ(h.files.size(), 7u);
  const auto source = stored_files(b.dir.str(), "");
  ASSERT_EQ(source->begin_read(decl::all(), true), 0);
  const FileDecl* d;
  StoredFile f;
  std::vector<std::string> names;
  while (in.next_file(d, f)) {
    names.push_back(d->name);
    StoredFile there;
    ASSERT_EQ(source->describe(*d, there), 0);
    EXPECT_EQ(f.meta, there.meta) << d->name;
    EXPECT_EQ(f.records, there.records) << d->name;
    EXPECT_EQ(f.last_recno, there.last_recno) << d->name;
    // The batches are joined before comparing, since how the records are split among them is no
    // part of what must read back the same.
    StoredFiles::Batch all, batch;
    while (in.records(batch))
      all.insert(all.end(), batch.begin(), batch.end());
    StoredFiles::Batch stored;
    source->each_record(*d, false, [&](const StoredRecord& r) {
      stored.emplace_back(r.recno, std::string(r.image));
      return true;
    });
    EXPECT_EQ(all, stored) << d->name;
  }
  // Needed after the loop: a failure in the middle also ends it, and would otherwise show only as
  // missing names.
  EXPECT_TRUE(in.ok()) << in.failure();
  EXPECT_EQ(names, (std::vector<std::string>{"FED_FROM.DAT", "FED_MAIL.DAT", "FED_TO.DAT", "FED_CTL.DAT",
                                             "PRINTCTL.DAT", "FED_LOG.DAT", "COLOR.DAT"}));
  // The highest number given travels though its record is gone.
  ASSERT_EQ(source->begin_read(decl::all(), true), 0);
  StoredFile to;
  ASSERT_EQ(source->describe(decl::FED_TO, to), 0);
  EXPECT_EQ(to.records, 4);
  // Five numbers were given and one record deleted, so 4 records remain. A restore that took the
  // count for the highest number would give the next recipient 5 again instead of 6.
  EXPECT_EQ(to.last_recno, 5);
}

TEST(BackupFile, EveryCutIsFound) {
  Backed b(false);
  // The whole backup must be sound first, or the refusals below would prove nothing about the
  // cuts.
  ASSERT_EQ(read_whole(b.bytes), "");
  for (size_t n = 0; n < b.bytes.size(); ++n) {
    const std::string why = read_whole(b.bytes.substr(0, n));
    ASSERT_NE(why, "") << "cut at " << n << " of " << b.bytes.size();
    // The reason depends on where the cut falls: n = 0 gives "is empty", while later cuts may fall
    // in the opening or inside a section. A cut must not be reported as alteration.
    const bool said = why.starts_with("is cut short") || why.starts_with("is empty") ||
                      why.starts_with("is not a Tagomatic backup") || why.starts_with("holds nothing");
    ASSERT_TRUE(said) << "cut at " << n << ": " << why;
  }
}

TEST(BackupFile, EveryChangedByteIsFound) {
  Backed b(false);
  for (size_t at = 0; at < b.bytes.size(); ++at) {
    std::string changed = b.bytes;
    // Flipping one bit makes the byte differ whatever its value was; storing a fixed value could
    // leave some bytes unchanged.
    changed[at] = char(changed[at] ^ 0x20);
    const std::string why = read_whole(changed);
    ASSERT_NE(why, "") << "byte " << at;
  }
  EXPECT_EQ(read_whole(b.bytes + "x"), "was altered or damaged: bytes follow its end");
  EXPECT_EQ(read_whole("PK\x03\x04 not a backup at all, longer than the opening"),
            "is not a Tagomatic backup");
}

// Crafted backups whose digests are sound but whose lengths and counts lie.
TEST(BackupFile, LengthsThatLieAreRefused) {
  // A header listing all seven files, of which only FED_LOG.DAT is marked as held, with 2 records.
  // The cases below therefore need one FILE section and two records to be sound.
  auto head = [] {
    Payload p;
    p.u32(backup_file::kFormat);
    for (const char* t : {"1.5.0", "2026-12-20 22:45:07 UTC", "/desk", "SQLite files"})
      p.text(t);
    // This must equal the number of files in decl::all(); a data file added there changes this
    // count and also the byte offset 275 expected below.
    p.u32(7);
    for (const FileDecl* d : decl::all()) {
      p.text(d->name);
      p.u8(d == &decl::FED_LOG);
      p.i64(d == &decl::FED_LOG ? 2 : 0);
    }
    return p;
  };
  // The same number is written twice, which suits records numbered from 1 without gaps. `columns`
  // only announces key metadata; the caller must append that many columns.
  auto file = [](int64_t records, uint16_t columns = 0) {
    Payload p;
    p.text("FED_LOG.DAT");
    p.u32(uint32_t(decl::FED_LOG.reclen));
    p.i64(records);
    p.i64(records);
    p.u16(columns);
    return p;
  };
  // The length is written as given, but at most `image_bytes` bytes follow it: {2, 5000} claims
  // 5000 and supplies 200. Raising `image_bytes` to 1 << 20 supplies the whole image, so that only
  // the bound on its size can refuse it.
  auto recs = [](std::vector<std::pair<uint32_t, uint32_t>> numbers_and_lengths, size_t image_bytes = 200) {
    Payload p;
    p.u32(uint32_t(numbers_and_lengths.size()));
    for (auto [recno, length] : numbers_and_lengths) {
      p.u32(recno);
      p.u32(length);
      p.bytes(std::string(std::min<size_t>(length, image_bytes), 'x'));
    }
    return p;
  };
  // The 1 is for the one file held; `records` is the total the reader compares with what it has
  // read.
  auto end = [](int64_t records) {
    Payload p;
    p.u32(1);
    p.i64(records);
    return p;
  };
  struct Section {
    const char* kind;
    Payload payload;
  };
  // The real Writer adds the opening and the digests, so a refusal can come only from what the
  // sections say. It adds no section of its own: a case without "END " has no end.
  auto made = [](const std::vector<Section>& sections) {
    std::string out;
    backup_file::Writer w([&](std::string_view b) {
      out.append(b);
      return 0;
    });
    for (const Section& s : sections)
      EXPECT_EQ(w.section(s.kind, s.payload), 0);
    return out;
  };
  Payload count_lies = recs({{1, 200}});
  // The count stands at the start of the payload: it now says 2 while one record follows, so the
  // second would begin past the section's end.
  count_lies.set_u32(0, 2);
  Payload text_lies;
  text_lies.u32(backup_file::kFormat);
  // A text is a 16-bit length and its bytes; this one claims 60000 and has 5.
  text_lies.u16(60000);
  text_lies.bytes("short");
  Payload column_lies = file(2, 1);
  column_lies.text("salt");
  column_lies.u8(3);
  // The column's value claims 1073741824 bytes and none follow, so the length must be checked
  // before memory is taken or bytes are read for it.
  column_lies.u32(1u << 30);
  // Reasons are compared whole, so each case must be sound up to its own lie. With three records
  // the end also says 3, for example, so that the surplus is what gets refused and not the end.
  // The first case shows that the crafted form itself is accepted.
  const struct {
    const char* what;
    std::vector<Section> sections;
    std::string why;
  } cases[] = {
      {"sound",
       {{"HEAD", head()}, {"FILE", file(2)}, {"RECS", recs({{1, 200}, {2, 200}})}, {"END ", end(2)}},
       ""},
      {"a record's image longer than the section",
       {{"HEAD", head()}, {"FILE", file(2)}, {"RECS", recs({{1, 200}, {2, 5000}})}, {"END ", end(2)}},
       "was altered or damaged: a record of FED_LOG.DAT is not whole"},
      {"an image over the bound",
       {{"HEAD", head()},
        {"FILE", file(2)},
        {"RECS", recs({{1, 200}, {2, 1u << 20}}, 1u << 20)},
        {"END ", end(2)}},
       "was altered or damaged: a record of FED_LOG.DAT is not whole"},
      {"more records said than the section holds",
       {{"HEAD", head()}, {"FILE", file(2)}, {"RECS", count_lies}, {"END ", end(2)}},
       "was altered or damaged: a record of FED_LOG.DAT is not whole"},
      {"more records than the file",
       {{"HEAD", head()},
        {"FILE", file(2)},
        {"RECS", recs({{1, 200}, {2, 200}, {3, 200}})},
        {"END ", end(3)}},
       "was altered or damaged: a section of FED_LOG.DAT holds more records than the file"},
      {"fewer records than the file",
       {{"HEAD", head()}, {"FILE", file(2)}, {"RECS", recs({{1, 200}})}, {"END ", end(1)}},
       "was altered or damaged: records of FED_LOG.DAT are missing"},
      {"a record number twice",
       {{"HEAD", head()}, {"FILE", file(2)}, {"RECS", recs({{2, 200}, {2, 200}})}, {"END ", end(2)}},
       "was altered or damaged: a record of FED_LOG.DAT is not whole"},
      {"record number 0",
       {{"HEAD", head()}, {"FILE", file(2)}, {"RECS", recs({{0, 200}, {2, 200}})}, {"END ", end(2)}},
       "was altered or damaged: a record of FED_LOG.DAT is not whole"},
      {"a text longer than the header",
       {{"HEAD", text_lies}},
       "was altered or damaged: its header is not whole"},
      {"key metadata longer than the section",
       {{"HEAD", head()}, {"FILE", column_lies}},
       "was altered or damaged: the key metadata of FED_LOG.DAT is not whole"},
      {"no header", {{"FILE", file(2)}}, "was altered or damaged: it does not start with its header"},
      {"no end",
       {{"HEAD", head()}, {"FILE", file(2)}, {"RECS", recs({{1, 200}, {2, 200}})}},
       "is cut short: its end is missing"},
      {"an end that does not match",
       {{"HEAD", head()}, {"FILE", file(2)}, {"RECS", recs({{1, 200}, {2, 200}})}, {"END ", end(7)}},
       "was altered or damaged: its end does not match what it holds"},
      {"a file the header does not list",
       {{"HEAD", head()}, {"FILE", file(2)}, {"RECS", recs({{1, 200}, {2, 200}})}, {"FILE", file(0)}},
       "was altered or damaged: section 4 is out of place"},
      {"a kind no backup holds",
       {{"HEAD", head()}, {"JUNK", file(2)}},
       "was altered or damaged: section 2 (at byte 275) is not one a backup holds"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_whole(made(c.sections)), c.why) << c.what;

  // A section whose length is far past the bound is refused before it is read.
  std::string huge = made({{"HEAD", head()}});
  // The length is 4294967295 with nothing after it. The reason is not "is cut short", which shows
  // that the bound is checked before the payload is sought. Byte 275 is where the second section
  // starts: the header's payload is 4 + 53 for the texts + 4 + 154 for the files = 215, its kind
  // and length take 8, and the opening and the digest the other 52.
  huge += std::string("RECS") + std::string("\xff\xff\xff\xff", 4);
  EXPECT_EQ(read_whole(huge), "was altered or damaged: section 2 (at byte 275) is not one a backup holds");
}

} // namespace

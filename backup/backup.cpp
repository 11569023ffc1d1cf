// The backup: every data file read in one view (stations' changes wait
// while it lasts, their holds are no part of it) and written out section by
// section.
#include "backup/backup.h"

#include "data/files.h"
#include "platform/base/errors.h"

#include <climits>
#include <cstring>

namespace {

using backup_file::Payload;

std::string file_failure(const char* name, int code, const std::string& detail) {
  std::string s = std::string(name) + ": " + std::string(err::text(code));
  if (!detail.empty()) s += " (" + detail + ")";
  return s;
}

// The kind goes out as the enum's own number, and Reader::next_file reads it back as 0 none, 1
// integer, 2 text, 3 bytes, so that numbering is part of the file format. A Null column ends after
// its kind.
void put_meta(Payload& p, const std::vector<MetaColumn>& meta) {
  p.u16(static_cast<uint16_t>(meta.size()));
  for (const MetaColumn& c : meta) {
    p.text(c.name);
    p.u8(static_cast<uint8_t>(c.kind));
    if (c.kind == MetaColumn::Kind::Integer) p.i64(c.n);
    if (c.kind == MetaColumn::Kind::Text || c.kind == MetaColumn::Kind::Blob) {
      p.u32(static_cast<uint32_t>(c.bytes.size()));
      p.bytes(c.bytes);
    }
  }
}

} // namespace

// Goes over decl::all() twice: first only to describe the files, since HEAD carries every record
// count before any record is written, then to write each present file's FILE and RECS sections.
// Entry i of `files` and of header.files stands for all[i], absent files included.
BackupResult write_backup(StoredFiles& from, backup_file::Header header, const backup_file::Writer::Sink& out,
                          const Progress& progress) {
  BackupResult r;
  const auto all = decl::all();
  const StoredReading reading{from};
  if (int c = from.begin_read(all, true)) {
    r.failure = file_failure("the data files", c, from.take_detail());
    return r;
  }
  std::vector<StoredFile> files(all.size());
  header.files.clear();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const int c = from.describe(*all[i], files[i]);
    const std::string detail = from.take_detail();
    // A missing file is no failure: it goes into the header as absent with 0 records, the only
    // count Reader::head accepts for an absent file.
    if (c && c != err::FileNotFound) {
      r.failure = file_failure(all[i]->name, c, detail);
      return r;
    }
    header.files.push_back({all[i]->name, c == err::None, c == err::None ? files[i].records : 0});
    if (all[i] == &decl::FED_CTL && c) {
      r.failure = std::string(decl::FED_CTL.name) + " (the options) is not there: these are no data files of "
                                                    "tagomatic";
      return r;
    }
  }

  backup_file::Writer w(out);
  auto wrote = [&](int e) {
    if (e) r.failure = std::string("the backup cannot be written: ") + std::strerror(e);
    return e == 0;
  };
  Payload p;
  p.u32(header.format);
  for (const std::string* t : {&header.program, &header.made, &header.from, &header.engine})
    p.text(*t);
  p.u32(static_cast<uint32_t>(header.files.size()));
  for (const backup_file::Header::File& f : header.files) {
    p.text(f.name);
    p.u8(f.present ? 1 : 0);
    p.i64(f.records);
  }
  if (!wrote(w.section("HEAD", p))) return r;

  int files_written = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!header.files[i].present) continue;
    const FileDecl& d = *all[i];
    const StoredFile& f = files[i];
    p.clear();
    p.text(d.name);
    p.u32(static_cast<uint32_t>(d.reclen));
    p.i64(f.records);
    p.i64(f.last_recno);
    put_meta(p, f.meta);
    if (!wrote(w.section("FILE", p))) return r;

    const std::string step = std::string("backing up ") + d.name;
    int64_t done = 0;
    uint32_t in_section = 0;
    p.clear();
    // Closes the RECS section being built, putting the real count over the four bytes kept for it.
    // With nothing gathered it writes nothing, as the reader refuses a section of 0 records.
    auto flush = [&] {
      if (in_section == 0) return true;
      p.set_u32(0, in_section);
      in_section = 0;
      const bool ok = wrote(w.section("RECS", p));
      p.clear();
      if (progress) progress(step, done, f.records);
      return ok;
    };
    const int c = from.each_record(d, false, [&](const StoredRecord& rec) {
      // The bounds Reader::records holds a record to: one outside them would make a backup that
      // cannot be read back.
      if (rec.recno < 1 || rec.recno > INT32_MAX || rec.image.size() > backup_file::kMaxImage) {
        r.failure = std::string(d.name) + ", record " + std::to_string(rec.recno) +
                    ": not a record a data file holds (tagomatic check tells more)";
        return false;
      }
      if (in_section == 0) p.u32(0);
      p.u32(static_cast<uint32_t>(rec.recno));
      p.u32(static_cast<uint32_t>(rec.image.size()));
      p.bytes(rec.image);
      ++done;
      // With small images the count closes a section: 20000 records go out as 8192, 8192 and, by
      // the flush after the loop, 3616. With large ones the bytes do, and a section then passes
      // kRecsBytes by less than one record, far below kMaxSection.
      if (++in_section == backup_file::kRecsCount || p.size() >= backup_file::kRecsBytes) return flush();
      return true;
    });
    // Looked at before c, whose message would replace the one set in the callback.
    if (!r.failure.empty()) return r;
    if (c) {
      r.failure = file_failure(d.name, c, from.take_detail());
      return r;
    }
    if (!flush()) return r;
    // HEAD and FILE have already given f.records as the count, and the reader refuses a backup
    // that holds another number.
    if (done != f.records) {
      r.failure = std::string(d.name) + ": its records changed while they were read";
      return r;
    }
    r.records += done;
    ++files_written;
  }
  p.clear();
  p.u32(static_cast<uint32_t>(files_written));
  p.i64(r.records);
  if (!wrote(w.section("END ", p))) return r;
  r.bytes = w.written();
  r.header = std::move(header);
  return r;
}

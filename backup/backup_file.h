// The backup file. After a fixed opening it is a run of sections, each:
//
//   kind     4 bytes: "HEAD", "FILE", "RECS" or "END "
//   length   4 bytes, little-endian: the payload's size, at most kMaxSection
//   payload
//   digest   32 bytes: BLAKE2b of the digest before it (the opening's for
//            the first), the kind, the length and the payload
//
// so a section changed, cut, lost, moved or added breaks the chain there. The
// sections, in order:
//
//   HEAD  format (u32), program version, made (UTC), from (where the files
//         were), engine, files (u32), and per file its name, whether it was
//         there (u8) and its records (i64)
//   per file that was there:
//     FILE  name, record length (u32), records (i64), highest record number
//           given (i64), the columns of its key metadata (u16), each: name,
//           kind (u8: 0 none, 1 integer, 2 text, 3 bytes), value (i64, or a
//           u32 length and the bytes)
//     RECS  records (u32), each: record number (u32), image length (u32),
//           the image as stored (enciphered where the file is): as many
//           sections as it takes, in record-number order
//   END   files (u32), records (i64)
//
// A text is a u16 length and its bytes; integers are little-endian. Nothing
// follows END. The reader trusts no length it reads: each is held against
// the bounds here and against what is left of the section.
#pragma once
#include "platform/secrets/digest.h"
#include "platform/store/stored_files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace backup_file {

constexpr std::string_view kOpening = "TAGOMATIC BACKUP\r\n\x1a\n";
constexpr uint32_t kFormat = 1;
constexpr uint32_t kMaxSection = 8u << 20;
constexpr uint32_t kMaxImage = 1u << 16;
constexpr uint16_t kMaxColumns = 64;
// A RECS section is closed once it holds this many bytes or records.
constexpr std::size_t kRecsBytes = 1u << 20;
constexpr uint32_t kRecsCount = 8192;

struct Header {
  uint32_t format = kFormat;
  std::string program; // version
  std::string made;    // "YYYY-MM-DD HH:MM:SS UTC"
  std::string from;    // the directory, or the database as a person may see it
  std::string engine;  // "SQLite files" or "PostgreSQL"
  struct File {
    std::string name;
    bool present = false;
    int64_t records = 0;
  };
  std::vector<File> files;
};

// A payload built up.
class Payload {
public:
  void u8(uint8_t v) { s_ += static_cast<char>(v); }
  void u16(uint16_t v) { le(v, 2); }
  void u32(uint32_t v) { le(v, 4); }
  void i64(int64_t v) { le(static_cast<uint64_t>(v), 8); }
  void text(std::string_view t); // cut to 65535 bytes
  void bytes(std::string_view b) { s_.append(b); }
  // Writes over the four bytes at `at`.
  void set_u32(std::size_t at, uint32_t v);
  std::size_t size() const { return s_.size(); }
  const std::string& str() const { return s_; }
  void clear() { s_.clear(); }

private:
  void le(uint64_t v, int n);
  std::string s_;
};

// Writes sections to a descriptor, chaining their digests.
class Writer {
public:
  using Sink = std::function<int(std::string_view)>; // 0 or an errno
  explicit Writer(Sink sink);
  // 0, or the errno of the failed write.
  int section(std::string_view kind, const Payload& p);
  int64_t written() const { return written_; }

private:
  Sink sink_;
  std::string chain_;
  int64_t written_ = 0;
};

// A payload read, every read held against what is left of it: a read past
// its end makes it bad, and reads nothing.
class Fields {
public:
  explicit Fields(std::string_view s) : s_(s) {}
  uint8_t u8() { return static_cast<uint8_t>(le(1)); }
  uint16_t u16() { return static_cast<uint16_t>(le(2)); }
  uint32_t u32() { return static_cast<uint32_t>(le(4)); }
  int64_t i64() { return static_cast<int64_t>(le(8)); }
  std::string text();
  std::string_view bytes(std::size_t n);
  bool bad() const { return bad_; }
  // Every byte read, none too many.
  bool whole() const { return !bad_ && at_ == s_.size(); }

private:
  uint64_t le(int n);
  std::string_view s_;
  std::size_t at_ = 0;
  bool bad_ = false;
};

// Reads a backup from a descriptor, checking each section's digest, bounds
// and place as it goes. Every failure is final and said by failure(): the
// file is not a backup, is of a newer format, was cut short, or was altered
// or damaged (naming the section and where it starts), said of the backup:
// "is cut short: it ends inside section 6, at byte 3000".
class Reader {
public:
  explicit Reader(int fd);

  // The header (the first section).
  bool head(Header& out);
  // The next file that the backup holds, its records not yet read (those of
  // the file before are read and checked first). False at the end of the
  // backup, when ok() tells whether it ended as a backup must.
  bool next_file(const FileDecl*& d, StoredFile& f);
  // The next records of the current file, a section's worth, in record
  // number order; false when it has no more (or on a failure).
  bool records(StoredFiles::Batch& out);

  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

private:
  bool fail(std::string why);
  // The next section; false at a clean end of the file (`kind` empty) or on a failure.
  bool section(std::string& kind, std::string& payload);
  bool read_exact(char* p, std::size_t n, bool& at_end);

  int fd_;
  std::string failure_;
  std::string chain_;
  int64_t offset_ = 0; // of the next byte
  int sections_ = 0;
  bool opened_ = false, ended_ = false;
  Header head_;
  std::size_t next_present_ = 0; // index into head_.files
  const FileDecl* file_ = nullptr;
  int64_t file_records_ = 0, file_read_ = 0, last_recno_ = 0;
  int files_ = 0;
  int64_t records_ = 0;
  std::string buf_; // bytes read ahead: those from buf_at_ to buf_len_ not yet taken
  std::size_t buf_at_ = 0, buf_len_ = 0;
};

// A record's part in the digest of a file's records, as a backup holds them
// and as a restored file holds them again.
void add_record(cipher::Digest& d, int64_t recno, std::string_view image);

} // namespace backup_file

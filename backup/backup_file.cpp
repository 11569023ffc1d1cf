/*
 * Writes a backup as sections whose digests form one chain, and reads it back while rebuilding the
 * same chain. Payload lays values out and Fields takes them apart again in the same order, so a
 * change to one side's sequence needs the same change on the other. Reader keeps its place between
 * calls: head() comes first, then next_file() for each file, with records() called until it gives
 * false or left to next_file() to finish. The first failure is kept and stops all further reading.
 */
#include "backup/backup_file.h"

#include "data/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace backup_file {
namespace {

constexpr std::size_t kDigest = cipher::Digest::Bytes;
constexpr std::size_t kReadAhead = 256u << 10;
constexpr std::string_view kKinds[] = {"HEAD", "FILE", "RECS", "END "};

// The lowest n bytes of v, lowest first: le_bytes(258, 4) gives 02 01 00 00.
std::string le_bytes(uint64_t v, int n) {
  std::string s(static_cast<std::size_t>(n), '\0');
  for (int i = 0; i < n; ++i, v >>= 8)
    s[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
  return s;
}

// The digest after a section, from the one before it.
std::string chained(const std::string& before, std::string_view kind, std::string_view length,
                    std::string_view payload) {
  // The digest before, the kind and the length have fixed sizes, so no two different sections can
  // feed the same run of bytes by dividing it differently.
  cipher::Digest d;
  d.add(before);
  d.add(kind);
  d.add(length);
  d.add(payload);
  return d.finish();
}

// Where the chain starts for Writer and Reader alike; it binds the first section to the opening.
std::string opening_digest() {
  cipher::Digest d;
  d.add(kOpening);
  return d.finish();
}

const FileDecl* decl_named(std::string_view name) {
  for (const FileDecl* d : decl::all())
    if (name == d->name) return d;
  return nullptr;
}

} // namespace

void Payload::le(uint64_t v, int n) {
  for (int i = 0; i < n; ++i, v >>= 8)
    s_ += static_cast<char>(v & 0xFF);
}

// Overwrites only, never grows: the four bytes must already be there, as after the u32(0) that
// write_backup puts first.
void Payload::set_u32(std::size_t at, uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i, v >>= 8)
    s_[at + i] = static_cast<char>(v & 0xFF);
}

void Payload::text(std::string_view t) {
  // Cut so that the u16 length stays true: 65536 bytes would be written as length 0 and the text
  // itself then read as the next fields.
  t = t.substr(0, 0xFFFF);
  u16(static_cast<uint16_t>(t.size()));
  s_.append(t);
}

Writer::Writer(Sink sink) : sink_(std::move(sink)), chain_(opening_digest()) {}

int Writer::section(std::string_view kind, const Payload& p) {
  // The opening goes out with the first section, so a Writer never given one writes nothing.
  if (written_ == 0) {
    if (int e = sink_(kOpening)) return e;
    written_ += static_cast<int64_t>(kOpening.size());
  }
  // Refused before the chain moves on; the bound also keeps the length within its four bytes.
  if (p.size() > kMaxSection) return EFBIG;
  const std::string length = le_bytes(p.size(), 4);
  // The chain moves on before the bytes are out, so after a failed write this Writer cannot go on:
  // its chain already covers a section that is not whole.
  chain_ = chained(chain_, kind, length, p.str());
  std::string head(kind);
  head += length;
  for (std::string_view part : {std::string_view(head), std::string_view(p.str()), std::string_view(chain_)})
    if (int e = sink_(part)) return e;
  // A section takes 40 bytes besides its payload; END, with a payload of 4 + 8 bytes, takes 52.
  written_ += static_cast<int64_t>(head.size() + p.size() + chain_.size());
  return 0;
}

uint64_t Fields::le(int n) {
  // Badness stays, so a caller may read several fields and ask bad() once. The test subtracts from
  // what is left instead of adding to at_, which never passes the size, so a huge n cannot wrap
  // around.
  if (bad_ || s_.size() - at_ < static_cast<std::size_t>(n)) {
    bad_ = true;
    return 0;
  }
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s_[at_ + static_cast<std::size_t>(i)]);
  at_ += static_cast<std::size_t>(n);
  return v;
}

// The view points into the payload given to the constructor and must not outlive it.
std::string_view Fields::bytes(std::size_t n) {
  if (bad_ || s_.size() - at_ < n) {
    bad_ = true;
    return {};
  }
  std::string_view b = s_.substr(at_, n);
  at_ += n;
  return b;
}

std::string Fields::text() { return std::string(bytes(u16())); }

// The number and length go in ahead of the image, so bytes cannot shift from one record to the
// next unnoticed. The number takes 8 bytes here but 4 in a RECS section: this digest is not one
// over the section's own bytes.
void add_record(cipher::Digest& d, int64_t recno, std::string_view image) {
  d.add(le_bytes(static_cast<uint64_t>(recno), 8));
  d.add(le_bytes(image.size(), 4));
  d.add(image);
}

// ---- reading

Reader::Reader(int fd) : fd_(fd), chain_(opening_digest()) {}

// Keeps the first reason and drops later ones, and gives false so that a caller can return it
// directly.
bool Reader::fail(std::string why) {
  if (failure_.empty()) failure_ = std::move(why);
  return false;
}

// Gives n bytes or false. at_end is set only when the input ended before the first of them, and
// then no failure is recorded: the caller decides whether an end is allowed there. An end after
// some of them is a failure.
bool Reader::read_exact(char* p, std::size_t n, bool& at_end) {
  at_end = false;
  std::size_t got = 0;
  while (got < n) {
    if (buf_at_ == buf_len_) {
      if (buf_.empty()) buf_.resize(kReadAhead);
      buf_at_ = buf_len_ = 0;
      ssize_t r;
      do
        r = ::read(fd_, buf_.data(), buf_.size());
      while (r < 0 && errno == EINTR);
      if (r < 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
      buf_len_ = static_cast<std::size_t>(r);
      if (r == 0) {
        at_end = got == 0;
        // offset_ moves only after a whole read, so the bytes already got are added to name the
        // place of the cut.
        return at_end ? false
                      : fail("is cut short: it ends inside section " + std::to_string(sections_) +
                             ", at byte " + std::to_string(offset_ + static_cast<int64_t>(got)));
      }
    }
    const std::size_t take = std::min(n - got, buf_len_ - buf_at_);
    std::memcpy(p + got, buf_.data() + buf_at_, take);
    buf_at_ += take;
    got += take;
  }
  offset_ += static_cast<int64_t>(n);
  return true;
}

bool Reader::section(std::string& kind, std::string& payload) {
  kind.clear();
  if (!ok()) return false;
  if (!opened_) {
    std::string opening(kOpening.size(), '\0');
    bool at_end;
    if (!read_exact(opening.data(), opening.size(), at_end) || opening != kOpening) {
      // An opening cut short has just been reported as an end inside section 0; that reason is
      // cleared so that the plainer one can take its place.
      failure_.clear();
      return fail(at_end ? "is empty: not a Tagomatic backup" : "is not a Tagomatic backup");
    }
    opened_ = true;
  }
  const int64_t starts = offset_;
  ++sections_;
  char head[8];
  bool at_end;
  if (!read_exact(head, sizeof head, at_end)) {
    // No section began here, so it is not counted; `kind` is still empty.
    if (at_end) --sections_;
    return false;
  }
  kind.assign(head, 4);
  const std::string_view length(head + 4, 4);
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i)
    n = (n << 8) | static_cast<unsigned char>(length[static_cast<std::size_t>(i)]);
  const std::string where =
      "section " + std::to_string(sections_) + " (at byte " + std::to_string(starts) + ")";
  // Held against kMaxSection before the payload is given room, so a damaged length cannot ask for
  // up to 4 GiB.
  if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds) || n > kMaxSection)
    return fail("was altered or damaged: " + where + " is not one a backup holds");
  payload.resize(n);
  std::string digest(kDigest, '\0');
  // An end exactly before the payload or the digest gives false with no failure recorded; head(),
  // next_file() and records() each turn that into a failure.
  if (!read_exact(payload.data(), n, at_end) || !read_exact(digest.data(), kDigest, at_end)) return false;
  chain_ = chained(chain_, kind, length, payload);
  if (digest != chain_) return fail("was altered or damaged: the digest of " + where + " does not match");
  return true;
}

bool Reader::head(Header& out) {
  std::string kind, payload;
  if (!section(kind, payload)) return ok() ? fail("holds nothing: not a Tagomatic backup") : false;
  if (kind != "HEAD") return fail("was altered or damaged: it does not start with its header");
  Fields f(payload);
  out = {};
  out.format = f.u32();
  // Looked at before the other fields, which another format may lay out differently.
  if (!f.bad() && out.format != kFormat)
    return fail("is of format " + std::to_string(out.format) +
                ", made by a newer program; this one reads format " + std::to_string(kFormat));
  out.program = f.text();
  out.made = f.text();
  out.from = f.text();
  out.engine = f.text();
  const uint32_t files = f.u32();
  const auto all = decl::all();
  if (f.bad() || files != all.size()) return fail("was altered or damaged: its header is not whole");
  for (const FileDecl* d : all) {
    Header::File file;
    file.name = f.text();
    file.present = f.u8() != 0;
    file.records = f.i64();
    // Files are matched by position, so the header must list every data file in the order of
    // decl::all(), absent ones too.
    if (f.bad() || file.name != d->name || file.records < 0 || (!file.present && file.records != 0))
      return fail("was altered or damaged: its header is not whole");
    out.files.push_back(std::move(file));
  }
  if (!f.whole()) return fail("was altered or damaged: its header is not whole");
  head_ = out;
  return true;
}

bool Reader::next_file(const FileDecl*& d, StoredFile& out) {
  if (!ok() || ended_) return false;
  StoredFiles::Batch skipped;
  // Reads what the caller left of the file before, so that its digests and counts are checked and
  // the next section is a FILE or END.
  while (file_ && records(skipped)) {
  }
  if (!ok()) return false;
  std::string kind, payload;
  if (!section(kind, payload)) return ok() ? fail("is cut short: its end is missing") : false;
  // The files the header says are there, in their order.
  while (next_present_ < head_.files.size() && !head_.files[next_present_].present)
    ++next_present_;
  if (kind == "END ") {
    Fields f(payload);
    const uint32_t files = f.u32();
    const int64_t records = f.i64();
    // Every file the header calls present must have come by, and both totals must equal what was
    // counted while reading.
    if (!f.whole() || next_present_ != head_.files.size() || files != static_cast<uint32_t>(files_) ||
        records != records_)
      return fail("was altered or damaged: its end does not match what it holds");
    ended_ = true;
    char more;
    bool at_end;
    // One byte more is asked for: only a clean end passes, giving false with ok() still true.
    if (read_exact(&more, 1, at_end)) return fail("was altered or damaged: bytes follow its end");
    return false; // at its end, or it could not be read (failure() says so)
  }
  if (kind != "FILE" || next_present_ == head_.files.size())
    return fail("was altered or damaged: section " + std::to_string(sections_) + " is out of place");
  const Header::File& expected = head_.files[next_present_++];
  Fields f(payload);
  const std::string name = f.text();
  const uint32_t reclen = f.u32();
  out = {};
  out.records = f.i64();
  out.last_recno = f.i64();
  const uint16_t columns = f.u16();
  const FileDecl* decl = decl_named(name);
  if (f.bad() || name != expected.name || !decl || reclen != static_cast<uint32_t>(decl->reclen) ||
      out.records != expected.records || out.last_recno < 0 || columns > kMaxColumns)
    return fail("was altered or damaged: the section of " + (decl ? name : std::string("a file")) +
                " does not match its header");
  for (uint16_t i = 0; i < columns && !f.bad(); ++i) {
    MetaColumn c;
    c.name = f.text();
    const uint8_t kind_of = f.u8();
    switch (kind_of) {
    case 0: c.kind = MetaColumn::Kind::Null; break;
    case 1:
      c.kind = MetaColumn::Kind::Integer;
      c.n = f.i64();
      break;
    case 2:
    case 3:
      c.kind = kind_of == 2 ? MetaColumn::Kind::Text : MetaColumn::Kind::Blob;
      // The length is held against what is left of the section before anything is copied, so a
      // false one makes the fields bad and gives an empty value.
      c.bytes = std::string(f.bytes(f.u32()));
      break;
    default: return fail("was altered or damaged: the key metadata of " + name + " is not whole");
    }
    out.meta.push_back(std::move(c));
  }
  if (!f.whole()) return fail("was altered or damaged: the key metadata of " + name + " is not whole");
  // Opens the file for records() only once its whole section has passed. last_recno_ at 0 makes 1
  // the lowest number accepted.
  file_ = d = decl;
  file_records_ = out.records;
  file_read_ = 0;
  last_recno_ = 0;
  ++files_;
  return true;
}

bool Reader::records(StoredFiles::Batch& out) {
  out.clear();
  if (!ok() || !file_) return false;
  // A file of 0 records ends here without a section being read. Clearing file_ also ends the
  // skipping loop in next_file().
  if (file_read_ == file_records_) {
    file_ = nullptr;
    return false;
  }
  std::string kind, payload;
  if (!section(kind, payload)) return ok() ? fail("is cut short: its end is missing") : false;
  const std::string name = file_->name;
  if (kind != "RECS") return fail("was altered or damaged: records of " + name + " are missing");
  Fields f(payload);
  const uint32_t n = f.u32();
  // With 16384 of 20000 records read, a section may hold 1 to 3616.
  if (f.bad() || n == 0 || n > file_records_ - file_read_)
    return fail("was altered or damaged: a section of " + name + " holds more records than the file");
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t recno = f.u32();
    const uint32_t length = f.u32();
    // last_recno_ carries over from section to section, so numbers must rise through the whole
    // file and a repeated one is refused.
    if (f.bad() || recno <= last_recno_ || recno > INT32_MAX || length > kMaxImage)
      return fail("was altered or damaged: a record of " + name + " is not whole");
    const std::string_view image = f.bytes(length);
    if (f.bad()) return fail("was altered or damaged: a record of " + name + " is not whole");
    out.emplace_back(recno, std::string(image));
    last_recno_ = recno;
  }
  if (!f.whole()) return fail("was altered or damaged: a section of " + name + " is not whole");
  file_read_ += n;
  records_ += n;
  return true;
}

} // namespace backup_file

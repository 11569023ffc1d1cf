#include "platform/base/errors.h"
#include "platform/store/pg_engine.h"
#include "platform/store/record_image.h"
#include "platform/store/stretches.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace pg {
namespace {
// Entries read ahead by one cursor statement: enough for a page of a list
// at first, more while a reader goes on in the same direction.
constexpr int FirstBatch = 20;
constexpr int MostBatch = 160;
constexpr auto Fresh = std::chrono::milliseconds(100); // how long entries read ahead are served
} // namespace

Store::Store(Engine& e, const FileDecl& d)
    : eng_(e), decl_(d), name_(d.name), table_(table_of(d.name)), sealed_(d.enciphered) {}

Store::~Store() {
  std::vector<int64_t> held(held_.begin(), held_.end());
  eng_.closed(name_, held);
}

std::string Store::encode(const void* buf, int64_t recno) const {
  return encode_image(decl_, sealed_ ? &key_ : nullptr, buf, recno);
}
bool Store::decode(std::string_view stored, int64_t recno, void* buf) const {
  return decode_image(decl_, sealed_ ? &key_ : nullptr, stored, recno, buf);
}

Param Store::key_param(std::size_t i, const void* buf) const {
  const KeyDecl& k = decl_.keys[i];
  keyval::Value v = keyval::of(k, buf);
  if (k.omit_blank && keyval::is_blank(v)) return null(is_number_type(k.type) ? Int8 : Bytea);
  return v.number ? int8(v.n) : bytea(v.bytes);
}

// "k0, k1, ..." set from parameters $first, $first+1, ...
std::string Store::key_set(int first) const {
  std::string s;
  for (std::size_t i = 0; i < decl_.keys.size(); ++i)
    s += ", k" + std::to_string(i) + " = $" + std::to_string(first + static_cast<int>(i));
  return s;
}

void Store::note_damaged(int64_t recno) {
  if (told_.insert(recno).second) damaged_.push_back(static_cast<int32_t>(recno));
}

std::vector<int32_t> Store::take_damaged() { return std::exchange(damaged_, {}); }

namespace {
std::string images_sql(const std::string& table) {
  return "SELECT recno, image FROM " + table + " WHERE recno > $1 AND recno <= $2 ORDER BY recno LIMIT $3";
}
std::vector<Param> images_params(int64_t after, int64_t upto, int n) {
  return {int8(after), int8(upto), int8(n)};
}
void each_image(const Result& r, const ImageRow& row) {
  for (int i = 0; i < r.rows(); ++i)
    row(r.i64(i, 0), r.bytes(i, 1));
}

// A connection of the engine's on loan, which reads one table's images.
class Reader final : public ImageReader {
public:
  Reader(Engine& e, std::unique_ptr<Conn> c, const std::string& table)
      : eng_(e), conn_(std::move(c)), sql_(images_sql(table)) {}
  ~Reader() override { eng_.reader_back(std::move(conn_)); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // What stops it is told by the store, which reads that part again.
  int images(int64_t after, int64_t upto, int n, const ImageRow& row) override {
    Result r;
    if (!conn_->reach() || !conn_->run(sql_, images_params(after, upto, n), r)) return err::NoConnection;
    each_image(r, row);
    return err::None;
  }

private:
  Engine& eng_;
  std::unique_ptr<Conn> conn_;
  const std::string sql_;
};
} // namespace

int Store::images(int64_t after, int64_t upto, int n, const ImageRow& row) {
  if (int c = eng_.ready()) return c;
  Result r;
  if (!eng_.run(images_sql(table_), images_params(after, upto, n), r)) return eng_.failed();
  each_image(r, row);
  return err::None;
}

int Store::highest(int64_t& recno) {
  if (int c = eng_.ready()) return c;
  Result r;
  if (!eng_.run("SELECT coalesce(max(recno), 0) FROM " + table_, {}, r)) return eng_.failed();
  recno = r.rows() ? r.i64(0, 0) : 0;
  return err::None;
}

std::unique_ptr<ImageReader> Store::reader() {
  if (eng_.in_transaction()) return nullptr;
  std::unique_ptr<Conn> c = eng_.lend_reader();
  if (!c) return nullptr;
  return std::make_unique<Reader>(eng_, std::move(c), table_);
}

bool Store::open_image(std::string_view image, int64_t recno, void* buf) const {
  return decode(image, recno, buf);
}

void Store::passed_over(int64_t recno) { note_damaged(recno); }

// ---- by record number

int Store::get(int32_t recno, void* buf) {
  if (int c = eng_.ready()) return c;
  Result r;
  if (!eng_.run("SELECT image FROM " + table_ + " WHERE recno = $1", {int8(recno)}, r)) return eng_.failed();
  if (r.rows() == 0) return err::RecordNotFound;
  return decode(r.bytes(0, 0), recno, buf) ? err::None : err::InvalidDataFile;
}

// A new record gets the number after the highest ever given: the highest
// now in the table, or a higher one the catalog remembers from a record
// deleted since (del() notes it). The highest in the table is read from the
// end of its index, whatever the statistics say of the table's size (an
// aggregate over the table may be planned as a walk over all of it when
// the statistics were taken while a long change was adding to it).
std::string Store::next_sql(const std::string& file) const {
  return "GREATEST((SELECT last_recno FROM tagomatic.files WHERE name = " + file + "), (SELECT recno FROM " +
         table_ + " ORDER BY recno DESC LIMIT 1), 0) + 1";
}

// Numbers are never given twice; a station that takes the same number at
// the same moment makes the add clash on the record number, and it is made
// again with the next. A clash on a unique key adds nothing.
int Store::add(const void* buf, int32_t at, int32_t& recno) {
  if (int c = eng_.ready()) return c;
  eng_.wrote();
  std::string cols, params;
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    cols += ", k" + std::to_string(i);
    params += ", $" + std::to_string(4 + i);
  }
  const std::string next = next_sql("$3");
  // $1 the number (0: the next one; an enciphered image is bound to its
  // number, so it is taken first), $2 the image, $3 the file, $4.. the keys.
  const std::string insert = "INSERT INTO " + table_ + " (recno, image" + cols +
                             ") SELECT CASE WHEN $1 > 0 THEN $1 ELSE " + next + " END, $2" + params +
                             " ON CONFLICT DO NOTHING RETURNING recno";
  for (int attempt = 0;; ++attempt) {
    int64_t n = at;
    Result r;
    if (n <= 0 && sealed_) {
      if (!eng_.run("SELECT " + next, {null(Int8), null(Bytea), text(name_)}, r)) return eng_.failed();
      n = r.i64(0, 0);
    }
    std::vector<Param> p = {int8(n), bytea(encode(buf, n)), text(name_)};
    for (std::size_t i = 0; i < decl_.keys.size(); ++i)
      p.push_back(key_param(i, buf));
    if (!eng_.run(insert, p, r)) return eng_.failed();
    if (r.rows() > 0) {
      recno = static_cast<int32_t>(r.i64(0, 0));
      return err::None;
    }
    // A clash: on a unique key, or (for a number of our choosing) with
    // another station's new record: then once more with the next number.
    bool clash = false;
    if (at > 0 || attempt >= 20) return err::DuplicateKey;
    if (int c = dup(buf, 0, clash)) return c;
    if (clash) return err::DuplicateKey;
  }
}

namespace {
// A run is sealed and made into rows by this many threads at most, a
// stretch of SealedByOne records at a time.
constexpr unsigned SealThreads = 4;
constexpr int SealedByOne = 128;

// The rows of a run, made a stretch at a time by a few helper threads and
// taken in order by the caller, who sends each while the rest are made.
class RunRows {
public:
  using Make = std::function<void(int from, int to, CopyRows& part)>;
  RunRows(int n, const Make& make)
      : stretches_((n + SealedByOne - 1) / SealedByOne),
        parts_(static_cast<std::size_t>(stretches_), CopyRows::part()),
        work_(stretches_,
              std::min({std::thread::hardware_concurrency(), SealThreads,
                        unsigned(stretches_ > 1 ? stretches_ - 1 : 0)}),
              [this, make, n](int s) {
                make(s * SealedByOne, std::min(n, (s + 1) * SealedByOne),
                     parts_[static_cast<std::size_t>(s)]);
              }) {}

  // The next stretch's rows into `piece`: false after the last.
  bool next(std::string& piece) {
    if (taken_ == stretches_) return false;
    work_.wait(taken_);
    piece = parts_[static_cast<std::size_t>(taken_++)].take();
    return true;
  }

private:
  const int stretches_;
  std::vector<CopyRows> parts_;
  int taken_ = 0;              // by the caller
  store_work::Stretches work_; // last: its helpers end before what they fill
};
} // namespace

// Inside a change, a run goes in by one COPY: the records numbered on from
// the next number, sealed on a few threads while the first of them are
// sent. When one of them clashes (a unique key, or a number another station
// took meanwhile) the COPY is undone and the run goes in one by one, as
// add() does, so that it stops where add() would.
int Store::add_run(const char* bufs, std::size_t len, int n, int& added, int32_t& recno) {
  added = 0;
  if (n < 2 || !eng_.in_transaction()) return RecordStore::add_run(bufs, len, n, added, recno);
  if (int c = eng_.ready()) return c;
  eng_.wrote();
  Result r;
  if (!eng_.run("SELECT " + next_sql("$1"), {text(name_)}, r)) return eng_.failed();
  const int64_t first = r.i64(0, 0);
  const int fields = static_cast<int>(2 + decl_.keys.size());
  RunRows rows(n, [&](int from, int to, CopyRows& part) {
    for (int i = from; i < to; ++i) {
      const char* buf = bufs + static_cast<std::size_t>(i) * len;
      part.row(fields);
      part.field(int8(first + i));
      part.field(bytea(encode(buf, first + i)));
      for (std::size_t k = 0; k < decl_.keys.size(); ++k)
        part.field(key_param(k, buf));
    }
  });
  std::string cols = "recno, image";
  for (std::size_t k = 0; k < decl_.keys.size(); ++k)
    cols += ", k" + std::to_string(k);
  bool begun = false, ended = false;
  auto next = [&](std::string& piece) {
    if (!begun) {
      begun = true;
      piece = CopyRows().take();
      return true;
    }
    if (rows.next(piece)) return true;
    if (ended) return false;
    ended = true;
    piece = CopyRows::part().finish();
    return true;
  };
  bool clash = false;
  if (!eng_.copy_or_clash("COPY " + table_ + " (" + cols + ") FROM STDIN (FORMAT binary)", next, clash))
    return eng_.failed();
  if (clash) return RecordStore::add_run(bufs, len, n, added, recno);
  added = n;
  recno = static_cast<int32_t>(first + n - 1);
  return err::None;
}

int Store::dup(const void* buf, int32_t current, bool& yes) {
  yes = false;
  std::string any;
  std::vector<Param> p = {int8(current)};
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    if (!decl_.keys[i].unique) continue;
    p.push_back(key_param(i, buf)); // a blank left out of the key clashes with nothing
    any +=
        std::string(any.empty() ? "" : " OR ") + "k" + std::to_string(i) + " = $" + std::to_string(p.size());
  }
  if (any.empty()) return err::None;
  if (int c = eng_.ready()) return c;
  Result r;
  if (!eng_.run("SELECT EXISTS (SELECT 1 FROM " + table_ + " WHERE recno <> $1 AND (" + any + "))", p, r))
    return eng_.failed();
  yes = r.i64(0, 0) != 0;
  return err::None;
}

int Store::count(int64_t& n) {
  n = 0;
  if (int c = eng_.ready()) return c;
  Result r;
  if (!eng_.run("SELECT count(*) FROM " + table_, {}, r)) return eng_.failed();
  n = r.i64(0, 0);
  return err::None;
}

// ---- in key order

std::string Store::cursor_sql(bool forward, bool from, bool image) const {
  const std::string c = "k" + std::to_string(cur_.key);
  std::string s = "SELECT " + c + ", recno" + (image ? ", image" : "") + " FROM " + table_ + " WHERE " + c +
                  " IS NOT NULL";
  if (from) s += " AND (" + c + ", recno) " + (forward ? ">=" : "<") + " ($3, $4)";
  s += forward ? " ORDER BY " + c + ", recno" : " ORDER BY " + c + " DESC, recno DESC";
  return s + " LIMIT $1 OFFSET $2";
}

std::vector<Param> Store::cursor_params(int64_t limit, int64_t offset) const {
  std::vector<Param> p = {int8(limit), int8(offset)};
  if (cur_.at == Cursor::At::Bound) {
    p.push_back(cur_.value.number ? int8(cur_.value.n) : bytea(cur_.value.bytes));
    p.push_back(int8(cur_.recno));
  }
  return p;
}

Store::Entry Store::entry_of(const Result& r, int row, bool image) const {
  Entry e;
  if (is_number_type(decl_.keys[static_cast<std::size_t>(cur_.key)].type))
    e.value = {true, r.i64(row, 0), {}};
  else
    e.value.bytes = std::string(r.bytes(row, 0));
  e.recno = r.i64(row, 1);
  if (image) e.image = std::string(r.bytes(row, 2));
  return e;
}

bool Store::ahead_usable(bool forward) const {
  return ahead_.valid && ahead_.forward == forward && ahead_.writes == eng_.writes() &&
         (!ahead_.rows.empty() || ahead_.end) && std::chrono::steady_clock::now() - ahead_.read_at < Fresh;
}

// Reads the entries after (or before) the cursor's gap, one batch.
int Store::fetch(bool forward) {
  using At = Cursor::At;
  const bool going_on = ahead_.valid && ahead_.forward == forward && ahead_.writes == eng_.writes();
  const int batch = going_on ? std::min(ahead_.batch * 2, MostBatch) : FirstBatch;
  ahead_ = Ahead{true, forward, false, eng_.writes(), batch, std::chrono::steady_clock::now(), {}};
  if (cur_.at == (forward ? At::End : At::Start)) {
    ahead_.end = true;
    return err::None;
  }
  ahead_.valid = false;
  if (int c = eng_.ready()) return c;
  Result r;
  if (!eng_.run(cursor_sql(forward, cur_.at == At::Bound, true), cursor_params(batch, 0), r))
    return eng_.failed();
  for (int i = 0; i < r.rows(); ++i)
    ahead_.rows.push_back(entry_of(r, i, true));
  ahead_.end = r.rows() < batch;
  ahead_.valid = true;
  return err::None;
}

void Store::move_past(bool forward, const keyval::Value& v, int64_t recno) {
  cur_.at = Cursor::At::Bound;
  cur_.value = v;
  cur_.recno = forward ? recno + 1 : recno;
}

int Store::set(int key) {
  if (key < 0 || key >= static_cast<int>(decl_.keys.size())) return err::EntryNotFound;
  cur_ = Cursor{key, Cursor::At::Start, {}, 0};
  ahead_ = {};
  return err::None;
}

int Store::set(int key, const void* buf, int32_t recno) {
  if (key < 0 || key >= static_cast<int>(decl_.keys.size())) return err::EntryNotFound;
  cur_ = Cursor{key, Cursor::At::Bound, keyval::of(decl_.keys[static_cast<std::size_t>(key)], buf), recno};
  ahead_ = {};
  return err::None;
}

// A record whose image cannot be read is passed over (and noted), so that one
// damaged record does not hide the rest of the file.
int Store::read_on(bool forward, void* buf, int32_t& recno) {
  if (cur_.key < 0) return err::RecordNotAvailable;
  for (;;) {
    if (!ahead_usable(forward))
      if (int c = fetch(forward)) return c;
    if (ahead_.rows.empty()) return err::RecordNotAvailable;
    Entry e = std::move(ahead_.rows.front());
    ahead_.rows.pop_front();
    move_past(forward, e.value, e.recno);
    if (decode(e.image, e.recno, buf)) {
      recno = static_cast<int32_t>(e.recno);
      return err::None;
    }
    note_damaged(e.recno);
  }
}

int Store::next(void* buf, int32_t& recno) { return read_on(true, buf, recno); }
int Store::previous(void* buf, int32_t& recno) { return read_on(false, buf, recno); }

int Store::skip(int n) {
  using At = Cursor::At;
  if (cur_.key < 0) return err::RecordNotAvailable;
  if (n == 0) return err::None;
  const bool forward = n > 0;
  const int64_t count = forward ? n : -static_cast<int64_t>(n);
  if (ahead_usable(forward) && count <= static_cast<int64_t>(ahead_.rows.size())) {
    for (int64_t i = 1; i < count; ++i)
      ahead_.rows.pop_front();
    Entry e = std::move(ahead_.rows.front());
    ahead_.rows.pop_front();
    move_past(forward, e.value, e.recno);
    return err::None;
  }
  ahead_ = {};
  if (cur_.at == (forward ? At::End : At::Start)) return err::None;
  if (int c = eng_.ready()) return c;
  Result r;
  if (!eng_.run(cursor_sql(forward, cur_.at == At::Bound, false), cursor_params(1, count - 1), r))
    return eng_.failed();
  if (r.rows() > 0) {
    Entry e = entry_of(r, 0, false);
    move_past(forward, e.value, e.recno);
  } else {
    cur_.at = forward ? At::End : At::Start;
  }
  return err::None;
}

int Store::eof(bool& yes) {
  yes = true;
  if (cur_.key < 0) return err::None;
  if (!ahead_usable(true))
    if (int c = fetch(true)) return c;
  yes = ahead_.rows.empty();
  return err::None;
}

} // namespace pg

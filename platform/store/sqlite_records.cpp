/*
 * Keeps the records of one data file in an attached SQLite database, reached by record number or
 * walked in the order of a key. Statements on the engine's connection are prepared on first use by
 * stmt(), which first calls join() so that inside a change the file is already locked for writing.
 * For a walk, set() places cur_ between two index entries, from_cursor() turns that place into an
 * SQL range, fetch() reads a growing run of entries into ahead_, and read_on() hands them out
 * while moving cur_. Adding a record inside a change relies on the number remembered in next_;
 * outside one, SQLite chooses the number. Bulk reading outside a change can use a second
 * connection.
 */
#include "platform/store/sqlite_engine.h"

#include "platform/base/errors.h"
#include "platform/store/record_image.h"

#include <limits>

namespace sq {

// stmts_ has one slot for each fixed statement and NPerKey slots for each key. The slots start
// null and stmt() fills them on demand.
Store::Store(Engine& e, const FileDecl& d, Attachment a)
    : eng_(e), decl_(d), at_(std::move(a)), sealed_(d.enciphered),
      stmts_(NFixed + d.keys.size() * NPerKey, nullptr) {}

// The statements name tables of the attached database, so they are finalized before the attachment
// is dropped. Finalizing a null slot does nothing.
Store::~Store() {
  drop_staged();
  release();
  for (sqlite3_stmt* s : stmts_)
    sqlite3_finalize(s);
  sqlite3_finalize(join_);
  at_.drop();
}

// Builds the text for one slot. The parameter numbers used here are a contract with the code that
// binds them, so change both together.
std::string Store::sql_of(std::size_t slot) const {
  std::string t = A() + ".records";
  // Used by Put and Del, which therefore share ?1 (record), ?3 (station) and ?4 (a hold taken
  // before this time may be stale). The hash of the image now stored is compared with the one
  // saved when the hold was taken.
  auto hold_free = [&](const char* img) {
    // no other station holds the record, unless its hold is stale (past the
    // limit, the record unchanged since)
    return std::string(" AND NOT EXISTS (SELECT 1 FROM ") + A() +
           ".holds h WHERE h.recno = ?1 AND h.station <> ?3" +
           " AND NOT (h.since < ?4 AND h.hash = tago_image_hash(" + img + ")))";
  };
  std::string cols, params;
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    cols += ", " + col(static_cast<int>(i));
    params += ", ?" + std::to_string(i + 5);
  }
  switch (slot) {
  case Get: return "SELECT image FROM " + t + " WHERE recno = ?1";
  case Add: {
    std::string p;
    for (std::size_t i = 0; i < decl_.keys.size(); ++i)
      p += ", ?" + std::to_string(i + 2);
    return "INSERT INTO " + t + "(image" + cols + ") VALUES(?1" + p + ")";
  }
  case AddAt: {
    std::string p;
    for (std::size_t i = 0; i < decl_.keys.size(); ++i)
      p += ", ?" + std::to_string(i + 3);
    return "INSERT INTO " + t + "(recno, image" + cols + ") VALUES(?1, ?2" + p + ")";
  }
  case AddRun: return insert_sql(t, RunRows);
  case Seal: return "UPDATE " + t + " SET image = ?2 WHERE recno = ?1";
  // The number AUTOINCREMENT would give: past the highest ever given.
  case Next:
    return "SELECT max(coalesce((SELECT seq FROM " + A() +
           ".sqlite_sequence WHERE name = 'records'), 0), coalesce((SELECT max(recno) FROM " + t +
           "), 0)) + 1";
  // ?3 and ?4 belong to hold_free, so the key columns start at ?5: key 0 is ?5, key 1 is ?6. If
  // another station's hold stands, the statement still succeeds but changes no row, just as when
  // the record does not exist.
  case Put: {
    std::string set = "image = ?2";
    for (std::size_t i = 0; i < decl_.keys.size(); ++i)
      set += ", " + col(static_cast<int>(i)) + " = ?" + std::to_string(i + 5);
    return "UPDATE " + t + " SET " + set + " WHERE recno = ?1" + hold_free("records.image");
  }
  case Del: return "DELETE FROM " + t + " WHERE recno = ?1" + hold_free("records.image");
  // A null ?2 removes the hold whichever station has it; otherwise only that station's own hold
  // goes.
  case Unhold: return "DELETE FROM " + A() + ".holds WHERE recno = ?1 AND (?2 IS NULL OR station = ?2)";
  // Selecting from records means a missing record gets no hold. On a conflict the hold is renewed
  // for the same station, or taken over if it is older than ?4 and the image hash is unchanged. In
  // other cases the WHERE turns the update into nothing, so a refusal shows as no changed row, not
  // as an error.
  case Hold:
    return "INSERT INTO " + A() +
           ".holds(recno, station, since, hash) SELECT recno, ?2, ?3, tago_image_hash(image) FROM " + t +
           " WHERE recno = ?1 ON CONFLICT(recno) DO UPDATE SET station = excluded.station, since = "
           "excluded.since," +
           " hash = excluded.hash WHERE holds.station = excluded.station OR (holds.since < ?4 AND "
           "holds.hash = excluded.hash)";
  case Exists: return "SELECT 1 FROM " + t + " WHERE recno = ?1";
  case Count: return "SELECT count(*) FROM " + t;
  case HeldBy: return "SELECT station FROM " + A() + ".holds WHERE recno = ?1 AND station <> ?2";
  case Images: return images_sql(t);
  case Highest: return "SELECT coalesce(max(recno), 0) FROM " + t;
  default: break;
  }
  // The reverse of the sum in key_stmt(): the quotient is the key, the remainder the kind of
  // statement.
  std::size_t k = (slot - NFixed) / NPerKey;
  auto kind = static_cast<PerKey>((slot - NFixed) % NPerKey);
  std::string c = col(static_cast<int>(k));
  std::string nn = decl_.keys[k].omit_blank ? c + " IS NOT NULL AND " : "";
  std::string nn_only = decl_.keys[k].omit_blank ? " WHERE " + c + " IS NOT NULL" : "";
  // Relies on the order of PerKey: the kinds that read images come before MoveNextStart.
  bool image = kind < MoveNextStart;
  std::string what = "SELECT " + c + ", recno" + (image ? ", image" : "") + " FROM " + t;
  // Reading with images takes a run of entries (LIMIT); moving skips to one.
  std::string limit = image ? " LIMIT ?3" : " LIMIT 1 OFFSET ?3";
  std::string asc = " ORDER BY 1, 2" + limit, desc = " ORDER BY 1 DESC, 2 DESC" + limit;
  // From a bound, two index seeks: the rest of the bound's value, then the
  // values beyond it. (A row-value comparison would walk duplicates.)
  switch (kind) {
  // With no bound there is no value or record number to bind, so the count or offset is ?1 here
  // but ?3 in the statements that start from a bound. For an omit-blank key the IS NOT NULL
  // condition leaves blank entries out and lets SQLite use the partial index.
  case NextStart: return what + nn_only + " ORDER BY 1, 2 LIMIT ?1";
  case MoveNextStart: return what + nn_only + " ORDER BY 1, 2 LIMIT 1 OFFSET ?1";
  case PrevEnd: return what + nn_only + " ORDER BY 1 DESC, 2 DESC LIMIT ?1";
  case MovePrevEnd: return what + nn_only + " ORDER BY 1 DESC, 2 DESC LIMIT 1 OFFSET ?1";
  // The bound lies just before (value, recno), hence >= going forward and < going back. With
  // entries (5,1), (5,3), (7,2) and a bound of (5,2), forward gives (5,3) then (7,2), and back
  // gives (5,1).
  case NextFrom:
  case MoveNextFrom:
    return what + " WHERE " + nn + c + " = ?1 AND recno >= ?2 UNION ALL " + what + " WHERE " + nn + c +
           " > ?1" + asc;
  case PrevFrom:
  case MovePrevFrom:
    return what + " WHERE " + nn + c + " = ?1 AND recno < ?2 UNION ALL " + what + " WHERE " + nn + c +
           " < ?1" + desc;
  // ?2 is the record being checked, so that it does not clash with itself.
  case Dup: return "SELECT 1 FROM " + t + " WHERE " + c + " = ?1 AND recno <> ?2 LIMIT 1";
  case NPerKey: break;
  }
  return {};
}

// Takes the write lock on this file once for each change, by running the statement of
// reserve_sql(). Outside a transaction, or when joined_ already carries the current change number,
// there is nothing to do. joined_ is set only after success, so a failed attempt is tried again by
// the next statement.
int Store::join(int& rc) {
  rc = SQLITE_OK;
  if (!eng_.in_transaction() || joined_ == eng_.change_number()) return rc;
  if (!join_) {
    rc = sqlite3_prepare_v3(eng_.db(), reserve_sql(A()).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &join_,
                            nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  Run r(join_);
  if (r.step() != SQLITE_DONE) {
    rc = sqlite3_extended_errcode(eng_.db());
    eng_.fail(rc);
    return rc;
  }
  joined_ = eng_.change_number();
  return rc = SQLITE_OK;
}

// Returns null with rc set when joining or preparing fails. The slot is left null then, so a later
// call prepares afresh. The statement stays owned by stmts_; callers wrap it in a Run and must not
// finalize it.
sqlite3_stmt* Store::stmt(std::size_t slot, int& rc) {
  if (join(rc) != SQLITE_OK) return nullptr;
  if (!stmts_[slot]) {
    rc = sqlite3_prepare_v3(eng_.db(), sql_of(slot).c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmts_[slot],
                            nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmts_[slot]);
      stmts_[slot] = nullptr;
      return nullptr;
    }
  }
  rc = SQLITE_OK;
  return stmts_[slot];
}
sqlite3_stmt* Store::key_stmt(int k, PerKey kind, int& rc) {
  return stmt(NFixed + static_cast<std::size_t>(k) * NPerKey + kind, rc);
}

// The record number goes into the encoding, so the same number must be given to decode(). The key
// is passed only for an enciphered file.
std::string Store::encode(const void* buf, int64_t recno) const {
  return encode_image(decl_, sealed_ ? &key_ : nullptr, buf, recno);
}
bool Store::decode(std::string_view stored, int64_t recno, void* buf) const {
  return decode_image(decl_, sealed_ ? &key_ : nullptr, stored, recno, buf);
}

// Binds one parameter per key in declaration order, beginning at `first`: 2 for Add, 3 for AddAt.
// Blank values of omit-blank keys become NULL.
void Store::bind_keys(Run& r, int first, const void* buf) const {
  for (std::size_t i = 0; i < decl_.keys.size(); ++i)
    bind_entry(r, first + static_cast<int>(i), decl_.keys[i], keyval::of(decl_.keys[i], buf));
}

// One statement from the cursor's place, forward or back: with images it reads
// up to `arg` entries, without it moves `arg` entries on and reads the next
// one's key. Each entry read goes to `row(value, recno, image)`.
template <class Row> int Store::from_cursor(bool forward, bool with_image, int64_t arg, Row row) {
  using At = Cursor::At;
  // Nothing lies beyond the end going forward or before the start going back. That is success
  // without a row, which callers recognise by `row` never being called.
  if (cur_.at == (forward ? At::End : At::Start)) return err::None;
  bool from = cur_.at == At::Bound;
  PerKey kind = forward ? (from ? NextFrom : NextStart) : (from ? PrevFrom : PrevEnd);
  // Works only while the Move kinds follow MoveNextStart in the same order as the image kinds
  // follow zero.
  if (!with_image) kind = static_cast<PerKey>(kind + MoveNextStart);
  int rc;
  sqlite3_stmt* s = key_stmt(cur_.key, kind, rc);
  if (!s) return code_of(rc);
  Run r(s);
  if (from) {
    bind_value(r, 1, cur_.value);
    r.bind(2, cur_.recno);
    r.bind(3, arg);
  } else {
    r.bind(1, arg);
  }
  const KeyDecl& k = decl_.keys[static_cast<std::size_t>(cur_.key)];
  while ((rc = r.step()) == SQLITE_ROW) {
    Value v = column_value(r, 0, k);
    // A damaged record has no key value: it sorts before every value.
    if (v.number && r.is_null(0)) v.n = std::numeric_limits<int64_t>::min();
    row(std::move(v), r.i64(1), with_image ? r.blob(2) : std::string_view());
  }
  return rc == SQLITE_DONE ? err::None : code_of(rc);
}

// Looks at a single entry, `skip` entries on from the cursor, without moving the cursor. When
// there are too few entries it returns err::None with found false.
int Store::seek(bool forward, int64_t skip, Value& v, int64_t& recno, bool& found) {
  found = false;
  return from_cursor(forward, false, skip, [&](Value value, int64_t n, std::string_view) {
    v = std::move(value);
    recno = n;
    found = true;
  });
}

// Replaces the read-ahead with up to n entries from cur_. The batch doubles for the following
// fetch, so a steady walk reads 1, 2, 4 and so on up to kMaxAhead, while a single read costs one
// entry. The images are copied because the statement's memory does not outlast the step.
int Store::fetch(bool forward, int64_t n) {
  const int64_t batch = ahead_.batch;
  forget_ahead();
  ahead_.forward = forward;
  ahead_.batch = std::min(batch * 2, kMaxAhead);
  int c = from_cursor(forward, true, n, [&](Value v, int64_t recno, std::string_view image) {
    ahead_.rows.push_back(Entry{std::move(v), recno, std::string(image)});
  });
  if (c) {
    forget_ahead();
    return c;
  }
  // The change count notices writes through this connection only. Writes by other connections do
  // not raise it; for those, the age limit in ahead_ready() bounds how old an entry can be.
  ahead_.changes = sqlite3_total_changes64(eng_.db());
  ahead_.read_at = std::chrono::steady_clock::now();
  return err::None;
}

bool Store::ahead_ready(bool forward) const {
  constexpr auto kFresh = std::chrono::milliseconds(100);
  return ahead_.forward == forward && ahead_.next < ahead_.rows.size() &&
         ahead_.changes == sqlite3_total_changes64(eng_.db()) &&
         std::chrono::steady_clock::now() - ahead_.read_at < kFresh;
}

// Leaves the cursor between entries. Going forward past record 3 stores 4, so next() goes on after
// it and previous() would give record 3 again; going back past record 3 stores 3, with the reverse
// effect.
void Store::move_past(bool forward, Value v, int64_t recno) {
  cur_.at = Cursor::At::Bound;
  cur_.value = std::move(v);
  cur_.recno = forward ? recno + 1 : recno;
}

int Store::exists(int64_t recno, bool& yes) {
  int rc;
  sqlite3_stmt* s = stmt(Exists, rc);
  if (!s) return code_of(rc);
  Run r(s);
  r.bind(1, recno);
  rc = r.step();
  yes = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? err::None : code_of(rc);
}

// told_ is not emptied by take_damaged(), so a record met again on a later walk is not reported
// twice.
void Store::note_damaged(int64_t recno) {
  if (told_.insert(recno).second) damaged_.push_back(static_cast<int32_t>(recno));
}

std::vector<int32_t> Store::take_damaged() {
  std::vector<int32_t> v = std::move(damaged_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  damaged_.clear();
  return v;
}

// The range leaves out ?1 and includes ?2, so a caller can page through a file by passing the last
// number it received as the new lower limit.
std::string images_sql(const std::string& table) {
  return "SELECT recno, image FROM " + table + " WHERE recno > ?1 AND recno <= ?2 ORDER BY recno LIMIT ?3";
}

// The image passed to `row` points into SQLite's memory and is valid only until the callback
// returns; a caller that keeps it must copy it.
int read_images(sqlite3_stmt* s, int64_t after, int64_t upto, int n, const ImageRow& row) {
  Run r(s);
  r.bind(1, after);
  r.bind(2, upto);
  r.bind(3, n);
  int rc;
  while ((rc = r.step()) == SQLITE_ROW)
    row(r.i64(0), r.blob(1));
  return rc == SQLITE_DONE ? err::None : code_of(rc);
}

int Store::images(int64_t after, int64_t upto, int n, const ImageRow& row) {
  int rc;
  sqlite3_stmt* s = stmt(Images, rc);
  return s ? read_images(s, after, upto, n, row) : code_of(rc);
}

// Gives 0 for an empty file. Unlike the Next statement it ignores numbers whose records have been
// deleted.
int Store::highest(int64_t& recno) {
  int rc;
  sqlite3_stmt* s = stmt(Highest, rc);
  if (!s) return code_of(rc);
  Run r(s);
  rc = r.step();
  if (rc != SQLITE_ROW) return code_of(rc);
  recno = r.i64(0);
  return err::None;
}

namespace {
// A connection of its own on the file, with its one statement.
class Reader final : public ImageReader {
public:
  Reader(Engine& e, const std::string& name) : db_(e.open_reader(name, busy_since_)) {}
  ~Reader() override {
    sqlite3_finalize(s_);
    sqlite3_close_v2(db_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool opened() const { return db_ != nullptr; }
  int images(int64_t after, int64_t upto, int n, const ImageRow& row) override {
    if (!s_) {
      const int rc =
          sqlite3_prepare_v3(db_, images_sql("records").c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
      if (rc != SQLITE_OK) return code_of(rc);
    }
    return read_images(s_, after, upto, n, row);
  }

private:
  // Must stay declared before db_: members are initialised in this order, and initialising db_
  // already passes this one to open_reader().
  std::chrono::steady_clock::time_point busy_since_;
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};
} // namespace

// Null means either that a change is open or that the connection could not be opened. A second
// connection would not see what the open change has written and not yet committed.
std::unique_ptr<ImageReader> Store::reader() {
  if (eng_.in_transaction()) return nullptr;
  auto r = std::make_unique<Reader>(eng_, decl_.name);
  if (!r->opened()) return nullptr;
  return r;
}

bool Store::open_image(std::string_view image, int64_t recno, void* buf) const {
  return decode(image, recno, buf);
}

void Store::passed_over(int64_t recno) { note_damaged(recno); }

// ---- by record number

int Store::get(int32_t recno, void* buf) {
  int rc;
  sqlite3_stmt* s = stmt(Get, rc);
  if (!s) return code_of(rc);
  Run r(s);
  r.bind(1, recno);
  rc = r.step();
  if (rc == SQLITE_DONE) return err::RecordNotFound;
  if (rc != SQLITE_ROW) return eng_.fail(rc);
  // An unreadable image is an error here and is not noted as damaged, whereas a walk in key order
  // notes it and goes on.
  return decode(r.blob(0), recno, buf) ? err::None : err::InvalidDataFile;
}

// The plain ? parameters are numbered by SQLite from left to right. With two keys, row 0 takes 1
// to 4 and row 1 takes 5 to 8, which is the layout bind_rows() computes.
std::string Store::insert_sql(const std::string& table, int rows) const {
  std::string cols, row = "(?, ?";
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    cols += ", " + col(static_cast<int>(i));
    row += ", ?";
  }
  row += ")";
  std::string values;
  for (int r = 0; r < rows; ++r)
    values += (r ? ", " : "") + row;
  return "INSERT INTO " + table + "(recno, image" + cols + ") VALUES" + values;
}

// If `images` is given, images[i] must already be encoded for record first + i; otherwise each
// image is encoded here. With two keys `per` is 4, so row 1 has its number at 5, its image at 6
// and its keys at 7 and 8.
void Store::bind_rows(Run& r, const char* bufs, std::size_t len, int rows, int64_t first,
                      const std::string* images) const {
  const int per = 2 + static_cast<int>(decl_.keys.size());
  for (int i = 0; i < rows; ++i) {
    const char* buf = bufs + static_cast<std::size_t>(i) * len;
    r.bind(i * per + 1, first + i);
    if (images)
      r.bind_blob(i * per + 2, images[i]);
    else
      r.bind_blob(i * per + 2, encode(buf, first + i));
    bind_keys(r, i * per + 3, buf);
  }
}

// A run of records added inside a change, RunRows by one statement: the
// file's note of the highest number and the undo of a statement are written
// once for all of them.
int Store::add_run(const char* bufs, std::size_t len, int n, int& added, int32_t& recno) {
  added = 0;
  if (!eng_.in_transaction()) return RecordStore::add_run(bufs, len, n, added, recno);
  // Rounds down to full statements. If RunRows were 10, an n of 25 would give 20, and the last 5
  // would go through the base class.
  const int whole = n / RunRows * RunRows;
  int64_t first = 0;
  if (whole > 0)
    if (int c = next_number(first)) return c;
  while (added < whole) {
    int rc;
    sqlite3_stmt* s = stmt(AddRun, rc);
    if (!s) return code_of(rc);
    {
      Run r(s);
      bind_rows(r, bufs + static_cast<std::size_t>(added) * len, len, RunRows, first + added);
      rc = r.step();
    }
    if (rc != SQLITE_DONE) {
      const int c = eng_.fail(sqlite3_extended_errcode(eng_.db()));
      if (c != err::DuplicateKey) return c;
      break; // one of them clashes: one by one, below, finds which
    }
    added += RunRows;
    // The insert itself raised the change count, so next_ is stamped again; otherwise
    // next_number() would query the file for the following record.
    next_ = {eng_.change_epoch(), sqlite3_total_changes64(eng_.db()), first + added};
    recno = static_cast<int32_t>(first + added - 1);
  }
  int more = 0;
  // Takes what is left over as well as a block that clashed, since `added` still points to the
  // start of that block. `added` counts the stored records even when an error is returned.
  const int c =
      RecordStore::add_run(bufs + static_cast<std::size_t>(added) * len, len, n - added, more, recno);
  added += more;
  return c;
}

// Inside a change the file is locked for writing (see join()): the next
// number, once known, stays ours, so the sealed image goes in with its
// number in one statement. It is worked out again when anything else was
// written through the connection or the change moved on.
int Store::next_number(int64_t& n) {
  // A number worked out here is not stored in next_. The callers do that after their insert has
  // succeeded, with the change count as it stands then.
  const int64_t changes = sqlite3_total_changes64(eng_.db());
  if (next_.epoch == eng_.change_epoch() && next_.changes == changes && next_.recno > 0) {
    n = next_.recno;
    return err::None;
  }
  int rc;
  sqlite3_stmt* s = stmt(Next, rc);
  if (!s) return code_of(rc);
  Run r(s);
  if ((rc = r.step()) != SQLITE_ROW) return eng_.fail(rc);
  n = r.i64(0);
  return err::None;
}

int Store::add_at(int64_t n, const void* buf) {
  int rc;
  sqlite3_stmt* ins = stmt(AddAt, rc);
  if (!ins) return code_of(rc);
  Run r(ins);
  r.bind(1, n);
  r.bind_blob(2, encode(buf, n));
  bind_keys(r, 3, buf);
  if (r.step() != SQLITE_DONE) return eng_.fail(sqlite3_extended_errcode(eng_.db()));
  return err::None;
}

// Adds in one of three ways: at the number asked for, at the remembered next number inside a
// change, or at a number SQLite picks. recno is set only on success.
int Store::add(const void* buf, int32_t at, int32_t& recno) {
  if (at > 0) {
    if (int c = add_at(at, buf)) return c;
    recno = at;
    return err::None;
  }
  if (eng_.in_transaction()) {
    int64_t n = 0;
    if (int c = next_number(n)) return c;
    if (int c = add_at(n, buf)) return c;
    next_ = {eng_.change_epoch(), sqlite3_total_changes64(eng_.db()), n + 1};
    recno = static_cast<int32_t>(n);
    return err::None;
  }
  int rc;
  // Both statements are prepared before the savepoint opens, so a failure here leaves nothing to
  // undo.
  sqlite3_stmt* ins = stmt(Add, rc);
  sqlite3_stmt* seal = ins && sealed_ ? stmt(Seal, rc) : nullptr;
  if (!ins || (sealed_ && !seal)) return code_of(rc);
  // Makes the insert and the sealing one step: an early return rolls both back, so no record is
  // left with the empty placeholder image. Each Run ends in its own block, before the savepoint is
  // released or rolled back.
  Savepoint sp(eng_.db());
  int64_t n;
  {
    Run r(ins);
    // An enciphered image is bound to its record number, known only once added.
    if (sealed_)
      r.bind_blob(1, "");
    else
      r.bind_blob(1, encode(buf, 0));
    bind_keys(r, 2, buf);
    if (r.step() != SQLITE_DONE) return eng_.fail(sqlite3_extended_errcode(eng_.db()));
    n = sqlite3_last_insert_rowid(eng_.db());
  }
  if (sealed_) {
    Run r(seal);
    r.bind(1, n);
    r.bind_blob(2, encode(buf, n));
    if (r.step() != SQLITE_DONE) return eng_.fail(sqlite3_extended_errcode(eng_.db()));
  }
  if ((rc = sp.release()) != SQLITE_OK) return eng_.fail(rc);
  recno = static_cast<int32_t>(n);
  return err::None;
}

// Checks the unique keys in order and stops at the first clash with a record other than `current`.
// It writes nothing.
int Store::dup(const void* buf, int32_t current, bool& yes) {
  yes = false;
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    const KeyDecl& k = decl_.keys[i];
    if (!k.unique) continue;
    Value v = keyval::of(k, buf);
    // Such a value is stored as NULL and left out of the index, so any number of records may have
    // it.
    if (k.omit_blank && keyval::is_blank(v)) continue;
    int rc;
    sqlite3_stmt* s = key_stmt(static_cast<int>(i), Dup, rc);
    if (!s) return code_of(rc);
    Run r(s);
    bind_value(r, 1, v);
    r.bind(2, current);
    rc = r.step();
    if (rc == SQLITE_ROW) {
      yes = true;
      return err::None;
    }
    if (rc != SQLITE_DONE) return code_of(rc);
  }
  return err::None;
}

int Store::count(int64_t& n) {
  n = 0;
  int rc;
  sqlite3_stmt* s = stmt(Count, rc);
  if (!s) return code_of(rc);
  Run r(s);
  if ((rc = r.step()) != SQLITE_ROW) return code_of(rc);
  n = r.i64(0);
  return err::None;
}

// ---- in key order

int Store::set(int key) {
  // Starts before the first entry: next() gives the first one and previous() finds nothing.
  if (key < 0 || key >= static_cast<int>(decl_.keys.size())) return err::EntryNotFound;
  cur_ = Cursor{key, Cursor::At::Start, {}, 0};
  forget_ahead();
  return err::None;
}

// Starts just before (value, recno) whether or not such an entry exists. With recno 0, next()
// begins at the first record having that value and previous() at the last one with a smaller
// value.
int Store::set(int key, const void* buf, int32_t recno) {
  if (key < 0 || key >= static_cast<int>(decl_.keys.size())) return err::EntryNotFound;
  cur_ = Cursor{key, Cursor::At::Bound, keyval::of(decl_.keys[static_cast<std::size_t>(key)], buf), recno};
  forget_ahead();
  return err::None;
}

// A record whose image cannot be read is passed over (and noted), so that one
// damaged record does not hide the rest of the file.
int Store::read_on(bool forward, void* buf, int32_t& recno) {
  if (cur_.key < 0) return err::RecordNotAvailable;
  // A change of direction, or entries read ahead and left to go stale,
  // start a new run.
  if (ahead_.forward != forward || (!ahead_ready(forward) && ahead_.next < ahead_.rows.size()))
    ahead_.batch = 1;
  for (;;) {
    if (!ahead_ready(forward)) {
      if (int c = fetch(forward, ahead_.batch)) return c;
      // The cursor is not moved, so from a bound a later call searches again and finds an entry
      // added meanwhile.
      if (ahead_.rows.empty()) return err::RecordNotAvailable;
    }
    Entry& e = ahead_.rows[ahead_.next++];
    const int64_t n = e.recno;
    // cur_ follows the entries handed out, not those fetched, so the read-ahead can be dropped at
    // any moment without losing the place. Moving before decoding also keeps a damaged record from
    // being met again in this loop.
    move_past(forward, std::move(e.value), n);
    if (decode(e.image, n, buf)) {
      recno = static_cast<int32_t>(n);
      return err::None;
    }
    note_damaged(n);
  }
}

int Store::next(void* buf, int32_t& recno) { return read_on(true, buf, recno); }
int Store::previous(void* buf, int32_t& recno) { return read_on(false, buf, recno); }

// Moves over n entries, back if n is negative. skip(3) looks at offset 2, the third entry, and
// goes past it; with fewer than three left the cursor goes to the end. Images are not read, so
// damaged records count too.
int Store::skip(int n) {
  if (cur_.key < 0) return err::RecordNotAvailable;
  if (n == 0) return err::None;
  bool forward = n > 0;
  // Widened before negating, because the lowest int has no positive counterpart in int.
  int64_t count = forward ? n : -static_cast<int64_t>(n);
  forget_ahead();
  Value v;
  int64_t recno = 0;
  bool found = false;
  if (int c = seek(forward, count - 1, v, recno, found)) return c;
  if (found)
    move_past(forward, std::move(v), recno);
  else
    cur_.at = forward ? Cursor::At::End : Cursor::At::Start;
  return err::None;
}

// Looks forward without moving the cursor. With no key set, or on an error, yes stays true.
int Store::eof(bool& yes) {
  yes = true;
  if (cur_.key < 0) return err::None;
  if (ahead_ready(true)) {
    yes = false;
    return err::None;
  }
  Value v;
  int64_t recno = 0;
  bool found = false;
  if (int c = seek(true, 0, v, recno, found)) return c;
  yes = !found;
  return err::None;
}

} // namespace sq

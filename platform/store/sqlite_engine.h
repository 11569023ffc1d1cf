// The SQLite engine: one database per data file, attached to the one
// connection of its service under an alias of its own, so that begin() ..
// commit() spans files. Holds are rows in the file itself (station, time, the
// hash of the image held), so that another process sees them.
//
// sqlite_engine.cpp: the connection, the anchor, changes across files,
// opening, creating and rebuilding files. sqlite_records.cpp: the record and
// cursor operations of an open file. sqlite_holds.cpp: holds, and the
// rewrites and deletes that wait for them.
#pragma once
#include "platform/secrets/cipher.h"
#include "platform/store/file_lock.h"
#include "platform/store/owner_keys.h"
#include "platform/store/sqlite_schema.h"
#include "platform/store/sqlite_stmt.h"
#include "platform/store/sqlite_vfs.h"
#include "platform/store/store.h"

#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sq {

class Engine;

// A database attached under its alias, with the lock that marks the opening.
struct Attachment {
  Engine* eng = nullptr;
  std::string alias;
  files::Lock lock;
  bool attached = false;

  explicit Attachment(Engine& e) : eng(&e) {}
  Attachment(Attachment&& o) noexcept
      : eng(o.eng), alias(std::move(o.alias)), lock(std::move(o.lock)),
        attached(std::exchange(o.attached, false)) {}
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  ~Attachment() { drop(); }

  void drop();
  // Attaches the database at `u` (a URI) and sets its durability.
  int attach(const std::string& u);
};

class Engine final : public StoreEngine {
public:
  Engine(std::string dir, const StoreSettings& settings);
  ~Engine() override;

  int connect() override;
  std::string anchor_name() const override;
  TAGO_STORE_ENGINE_FILE_OVERRIDES;
  bool in_transaction() const override { return depth_ > 0; }
  OwnerKeys& owner_keys() override { return keys_; }
  // Moves on whenever a change or a part of one begins or ends.
  uint64_t change_epoch() const { return epoch_; }
  // The number of the outermost change in hand (or of the last one), which
  // tells a file whether it was taken into this change yet.
  uint64_t change_number() const { return change_; }
  void set_write_fault(WriteFault f) override { vfs_.set(f); }

  sqlite3* db() const { return db_; }
  const StoreSettings& settings() const { return settings_; }
  int exec(const std::string& sql) { return sq::exec(db_, sql); }
  std::string path(const std::string& name) const { return files::dir_of(dir_) + "/" + name; }
  std::string next_alias() { return "f" + std::to_string(next_alias_++); }

  // A connection of its own that only reads the data file `name` (one open
  // here, which no station replaces meanwhile), waiting as this one does
  // while a station commits; null when it cannot be had. `busy_since` is the
  // wait's, kept as long as the connection.
  sqlite3* open_reader(const std::string& name, std::chrono::steady_clock::time_point& busy_since);

  // This station, as holds name it: host and process.
  std::string station() const { return this_station(); }
  // Is the station of a hold still running? Only a process of this machine
  // can be asked; one elsewhere is taken to run.
  bool running(const std::string& station) const;
  // Now, in seconds, by the service's clock.
  int64_t now() const { return seconds_now(settings_); }

  // Detach leaves the transaction intact only when there is none: inside one
  // the file is let go when it ends.
  void detach(const std::string& alias, files::Lock lock);
  // In a long change (sqlite_bulk.cpp): a statement run just before the
  // outermost commit (a key built at once), and one run when the change has
  // ended, however (a setting put back). Each is run once.
  void at_commit(const std::string& sql);
  void after_change(const std::string& sql);

  // After a failed statement: the code, and when SQLite rolled the whole
  // transaction back, a fresh one is opened so that later changes cannot
  // land before commit() reports it.
  int fail(int rc);

private:
  int open_db(const std::string& main);
  // Opens the outermost change: the anchor locked for writing at once, each
  // data file only when the change first uses it (Store::join).
  int open_change();
  // Whether a statement that finds a file locked waits (up to 5 s) or fails at once.
  void wait_when_busy(bool wait);
  // The data file of `d` attached under its lock (shared to open it,
  // exclusive to rebuild it), its meta row read and its layout checked.
  int attach_file(const FileDecl& d, bool exclusive, Attachment& a, Meta& m);
  void sweep_super_journals();
  void detach_now(const std::string& alias);
  void end_transaction();
  int run_at_commit();
  void end_bulk();

  std::string dir_;
  const StoreSettings& settings_;
  FaultVfs vfs_;
  sqlite3* db_ = nullptr;
  int next_alias_ = 1;
  std::chrono::steady_clock::time_point busy_since_; // when the present wait for a lock began
  int depth_ = 0;                                    // begin() nesting
  uint64_t epoch_ = 0;                               // see change_epoch()
  uint64_t change_ = 0;                              // see change_number()
  int broken_ = 0;                                   // error that made SQLite end the open transaction early
  OwnerKeys keys_;
  std::vector<std::pair<std::string, files::Lock>> pending_; // detached when the transaction ends
  std::vector<std::string> before_commit_, after_change_;    // see at_commit(), after_change()
  files::Turn turn_;                                         // held from begin() to the end of the change
};

// The settings of the connection (sqlite_bulk.cpp).
int tune_connection(sqlite3* db);

// Reading the images of the records table `table` (see RecordStore::images).
std::string images_sql(const std::string& table);
int read_images(sqlite3_stmt* s, int64_t after, int64_t upto, int n, const ImageRow& row);

// One open file.
class Store final : public RecordStore {
public:
  Store(Engine& e, const FileDecl& d, Attachment a);
  ~Store() override;

  TAGO_RECORD_STORE_OVERRIDES;
  int add_run(const char* bufs, std::size_t len, int n, int& added, int32_t& recno) override;
  int expect_adds(int64_t n) override;
  bool can_stage() const override { return true; }
  int stage(const char* bufs, std::size_t len, int n) override;
  int staged() override;
  int add_staged(int64_t& added, int32_t& recno) override;
  int read_staged(char* bufs, std::size_t len, int max, int& got) override;
  void drop_staged() override;

  // Statements kept prepared while the file is open.
  enum Fixed {
    Get,
    Add,
    AddAt,
    AddRun,
    Seal,
    Next,
    Put,
    Del,
    Unhold,
    Hold,
    Exists,
    Count,
    HeldBy,
    Images,
    Highest,
    NFixed
  };
  static constexpr int RunRows = 64; // records of one AddRun
  // Per key: reading on (with the image) or only moving (skip, eof), forward
  // or back, from an end or from the cursor's bound; and the duplicate test.
  enum PerKey {
    NextStart,
    NextFrom,
    PrevEnd,
    PrevFrom,
    MoveNextStart,
    MoveNextFrom,
    MovePrevEnd,
    MovePrevFrom,
    Dup,
    NPerKey
  };

  const std::string& A() const { return at_.alias; }
  bool sealed() const { return sealed_; }
  cipher::Key& key() { return key_; }

  std::string encode(const void* buf, int64_t recno) const;
  bool decode(std::string_view stored, int64_t recno, void* buf) const;

private:
  // The cursor stands in a gap: before every entry (Start), after every entry
  // (End), or just before the first entry not less than (value, recno).
  struct Cursor {
    int key = -1;
    enum class At { Start, Bound, End } at = At::Start;
    Value value;
    int64_t recno = 0;
  };

  std::string sql_of(std::size_t slot) const;
  // Inside a change, the file is locked for writing before the change's
  // first statement on it, by a statement that writes nothing; once per
  // change. A file first read in a change and written later would have to
  // raise its lock from reading to writing, which SQLite cannot wait for
  // (another station writing it then makes the write fail at once); taken
  // for writing from the start, its lock is waited for as any other.
  int join(int& rc);
  // The statement of a slot, prepared on first use; null (rc set) on failure.
  // Inside a change, the file is joined to it first.
  sqlite3_stmt* stmt(std::size_t slot, int& rc);
  sqlite3_stmt* key_stmt(int k, PerKey kind, int& rc);
  // The entry `skip` entries on from the cursor (forward or back), without
  // its image. Returns an error code; found tells whether there was one.
  int seek(bool forward, int64_t skip, Value& v, int64_t& recno, bool& found);
  // Read up to `n` entries on from the cursor, with their images, into ahead_.
  int fetch(bool forward, int64_t n);
  template <class Row> int from_cursor(bool forward, bool with_image, int64_t arg, Row row);
  void move_past(bool forward, Value v, int64_t recno);
  int read_on(bool forward, void* buf, int32_t& recno);
  int exists(int64_t recno, bool& yes);
  // Inside a change: a page cache for many records (sqlite_bulk.cpp).
  int bulk_cache();
  // Inside a change: the number of the next record added.
  int next_number(int64_t& n);
  int add_at(int64_t n, const void* buf);
  // Damaged records passed over, each told once while the file is open.
  void note_damaged(int64_t recno);
  // Another station's hold kept record `recno` from us: 35 when the record
  // is gone, 43 inside a transaction (waiting there could lock the holder
  // out), else one look's wait of the wait begun at `since` (43 when the
  // waiter gave up).
  int held_wait(int64_t recno, int64_t since, WaitSpan& span);
  // The key entries of buf bound from parameter `first` on.
  void bind_keys(Run& r, int first, const void* buf) const;
  // An INSERT of `rows` records (number, image, keys) into `table`, and the
  // binding of records for it, numbered from `first`, with their images.
  std::string insert_sql(const std::string& table, int rows) const;
  // The rows' images are sealed here unless given, already sealed, in `images`.
  void bind_rows(Run& r, const char* bufs, std::size_t len, int rows, int64_t first,
                 const std::string* images = nullptr) const;
  // A rewrite or delete that another station's hold may keep back.
  template <class Bind> int write_unheld(std::size_t slot, int64_t recno, Bind bind_rest);

  Engine& eng_;
  const FileDecl& decl_;
  Attachment at_;
  bool sealed_ = false;
  cipher::Key key_;
  std::vector<sqlite3_stmt*> stmts_;
  Cursor cur_;
  sqlite3_stmt* join_ = nullptr;
  uint64_t joined_ = 0; // the change the file was last joined to
  // Entries read ahead of the cursor by one statement, so that a run of
  // next() (or previous()) does not start a read for every entry. Served
  // only while nothing was written through the connection since and for a
  // short while, so what another station commits shows up at once to a
  // reader that pauses; a single step always reads afresh.
  struct Entry {
    Value value;
    int64_t recno;
    std::string image;
  };
  struct Ahead {
    bool forward = true;
    std::vector<Entry> rows; // in reading order, from `next`
    std::size_t next = 0;
    int64_t changes = -1; // the connection's change count when read
    std::chrono::steady_clock::time_point read_at;
    int64_t batch = 1; // the size of the next read: grows over a run of steps
  } ahead_;
  static constexpr int64_t kMaxAhead = 256;
  void forget_ahead() {
    ahead_.rows.clear();
    ahead_.next = 0;
    ahead_.batch = 1;
  }
  bool ahead_ready(bool forward) const;
  std::set<int64_t> held_;
  std::vector<int32_t> damaged_;
  std::set<int64_t> told_;
  // Records staged outside a change (sqlite_bulk.cpp): the scratch database
  // attached for them, the number of the first, how many, how many read
  // back, and the statements that add them.
  struct Staging {
    std::string alias; // none when empty
    int64_t first = 0, count = 0, read = 0;
    sqlite3_stmt* many = nullptr; // RunRows at once
    sqlite3_stmt* one = nullptr;
  } staging_;
  // The next number inside a change, good while the change and the
  // connection's count of changes are as they were when it was known.
  struct NextNumber {
    uint64_t epoch = 0;
    int64_t changes = -1;
    int64_t recno = 0;
  } next_;
};

} // namespace sq

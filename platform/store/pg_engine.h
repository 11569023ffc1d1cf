// The PostgreSQL engine: the data files as tables of one database, for
// stations on several machines. Everything lives in the schema "tagomatic":
//
//   files   one row per data file: declared layout (format, record length,
//           key signature), the key recipe (in the salt column, see
//           owner_keys.h) and check value of an enciphered file,
//           and the number of the highest record when it was deleted (new
//           records are numbered above it and above every record there, so
//           no number is given twice)
//   holds   one row per held record: file, record number, station, the
//           server process of its connection, since when (the server's
//           clock), the hash of the image held
//   "NAME"  a table per data file (named as the file, e.g. "FED_TO.DAT"):
//           recno, image (enciphered for an enciphered file) and a column
//           k<i> per key with the folded key value, NULL when the key leaves
//           a blank value out or the image cannot be read; an index on
//           (k<i>, recno) per key and a unique one on k<i> for a unique key
//
// A station that has a file open holds a shared advisory lock on it; create
// and build take it exclusively and refuse when they cannot. Changes across
// files are one transaction; outside begin() .. commit() every operation is
// its own. The connection is checked before each operation and made again
// when it was lost (outside a transaction; inside one the whole change
// fails); when the answer to COMMIT was lost with it, the server is asked
// whether the change was kept. A lock that another station's change keeps is
// waited for in short looks, the waiter told between them. Statements are
// prepared once per connection, their values bound.
//
// pg_engine.cpp: the connection, changes across files, opening files.
// pg_schema.cpp: the schema, creating and rebuilding files. pg_records.cpp:
// records and the cursor. pg_holds.cpp: holds, and the rewrites and deletes
// that wait for them.
#pragma once
#include "platform/store/key_values.h"
#include "platform/store/owner_keys.h"
#include "platform/store/pg_conn.h"
#include "platform/store/store.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pg {

constexpr int FormatVersion = 1;

class Engine final : public StoreEngine {
public:
  Engine(std::string conninfo, const StoreSettings& settings);
  ~Engine() override;

  int connect() override;
  // The detail of the failure names the database and where it is.
  std::string anchor_name() const override { return "Database"; }
  TAGO_STORE_ENGINE_FILE_OVERRIDES;
  bool in_transaction() const override { return depth_ > 0; }
  void set_write_fault(WriteFault) override {}
  int prepare() override;
  std::string take_detail() override { return std::exchange(detail_, {}); }

  // Before every operation: the connection, reached again when it was lost
  // (outside a transaction); inside a failed transaction, its failure.
  int ready();
  // Runs a statement; false on failure (then failed() gives the code).
  // Outside a change, a lock that another station's change keeps is looked
  // at again and again, the waiter told between looks, for 5 s at most
  // (then 32); a waiter that gives up makes it 43.
  bool run(const std::string& sql, const std::vector<Param>& params, Result& out);
  bool run(const std::string& sql, const std::vector<Param>& params) {
    Result r;
    return run(sql, params, r);
  }
  // Inside a change: runs a statement that may clash on a unique key in a
  // savepoint of its own. A clash undoes it alone (`clash` set, true
  // returned) and the change goes on; other failures are run()'s.
  bool run_or_clash(const std::string& sql, const std::vector<Param>& params, Result& out, bool& clash);
  // The same for COPY ... FROM STDIN (FORMAT binary), its stream in pieces
  // from `next` (false after the last), each sent as it comes.
  bool copy_or_clash(const std::string& sql, const std::function<bool(std::string& piece)>& next,
                     bool& clash);
  // The code of the last failure, its detail noted for the user; inside a
  // transaction the transaction has failed with it.
  int failed();
  // Inside a change: from now on a lock is looked at once (`once`), or
  // waited for as the change's statements wait.
  int look_once(bool once);

  const StoreSettings& settings() const { return settings_; }
  int backend() const { return conn_.backend(); }
  // This station, as holds name it: host and process.
  std::string station() const { return this_station(); }
  // Seconds by the service's clock (how long a wait has lasted).
  int64_t now() const { return seconds_now(settings_); }
  // Bumped by every change this engine makes: what a cursor read ahead
  // before it is not used after it.
  uint64_t writes() const { return writes_; }
  void wrote() { ++writes_; }

  // A file's store goes: its session lock and holds are let go (once the
  // transaction ends, when there is one).
  void closed(const std::string& name, const std::vector<int64_t>& held);
  void unhold(const std::string& name, const std::vector<int64_t>& held);
  OwnerKeys& owner_keys() override { return keys_; }

  // A connection of the engine's own for a reader of images, and its return:
  // kept for the next look, since each costs the server a process. At most
  // MostReaders are out at once (null then).
  static constexpr int MostReaders = 3;
  std::unique_ptr<Conn> lend_reader();
  void reader_back(std::unique_ptr<Conn> c);

private:
  struct Meta {
    int64_t format = 0, reclen = 0;
    std::string keys;
    bool has_salt = false;
    std::string recipe, check; // the recipe is kept in the salt column
  };
  int read_meta(const FileDecl& d, Meta& m);
  int check_table(const FileDecl& d, const Meta& m);
  int not_prepared();
  int lock_exclusive(const FileDecl& d);
  void unlock_exclusive(const FileDecl& d);
  int reconnected();
  void end_transaction();
  // The answer to COMMIT of transaction `xid` was lost with the connection
  // (the failure `code`): was the change kept?
  int settle(int code, const std::string& xid);
  // Runs statements without parameters in order; the first failure ends them.
  int exec_each(const std::vector<std::string>& sql);
  // Runs statements as one transaction of their own; the first failure
  // undoes it.
  template <class Steps> int in_one(Steps steps);
  int fill(const FileDecl& d, const std::string& into, int64_t& last, std::vector<int32_t>& damaged,
           const cipher::Key& key);

  Conn conn_;
  const StoreSettings& settings_;
  OwnerKeys keys_;
  std::string detail_;
  int depth_ = 0;
  int broken_ = 0;          // the failure that ended the transaction on the server
  bool gave_up_ = false;    // the waiter gave up a lock's wait
  bool letting_go_ = false; // of holds and locks: waits tell no waiter
  std::string broken_detail_;
  int known_generation_ = 0;               // the connection the session locks were taken on
  std::map<std::string, int> open_files_;  // name -> stores open (each holds a session lock)
  std::vector<std::string> pending_locks_; // let go when the transaction ends
  std::vector<std::pair<std::string, std::vector<int64_t>>> pending_holds_;
  uint64_t writes_ = 0;
  std::vector<std::unique_ptr<Conn>> spare_readers_;
  int readers_out_ = 0;
};

// One open file.
class Store final : public RecordStore {
public:
  Store(Engine& e, const FileDecl& d);
  ~Store() override;

  TAGO_RECORD_STORE_OVERRIDES;
  int add_run(const char* bufs, std::size_t len, int n, int& added, int32_t& recno) override;

  cipher::Key& key() { return key_; }

private:
  // The cursor stands in a gap: before every entry (Start), after every entry
  // (End), or just before the first entry not less than (value, recno).
  struct Cursor {
    int key = -1;
    enum class At { Start, Bound, End } at = At::Start;
    keyval::Value value;
    int64_t recno = 0;
  };
  struct Entry {
    keyval::Value value;
    int64_t recno = 0;
    std::string image;
  };
  // Entries read ahead from the cursor in one direction, in order; used
  // until the cursor is set again, anything is written through the service,
  // or a moment has passed (so that what another station commits shows up
  // at once to a reader that pauses).
  struct Ahead {
    bool valid = false, forward = true, end = false;
    uint64_t writes = 0;
    int batch = 0;
    std::chrono::steady_clock::time_point read_at;
    std::deque<Entry> rows;
  };

  std::string cursor_sql(bool forward, bool from, bool image) const;
  std::vector<Param> cursor_params(int64_t limit, int64_t offset) const;
  Entry entry_of(const Result& r, int row, bool image) const;
  int fetch(bool forward);
  bool ahead_usable(bool forward) const;
  void move_past(bool forward, const keyval::Value& v, int64_t recno);
  int read_on(bool forward, void* buf, int32_t& recno);
  void note_damaged(int64_t recno);
  std::string encode(const void* buf, int64_t recno) const;
  bool decode(std::string_view stored, int64_t recno, void* buf) const;
  Param key_param(std::size_t i, const void* buf) const;
  // The number after the highest ever given, the file's name as parameter
  // `file` ("$3").
  std::string next_sql(const std::string& file) const;
  std::string key_set(int first_param) const;
  std::string hold_free(const std::string& image, int recno, int file, int station, int s0) const;
  std::string stale(const std::string& h, int s0) const;
  // The parameters the hold statements share (see pg_holds.cpp); `began`
  // the server's time when the wait began.
  std::vector<Param> hold_params(int64_t recno, const std::string& station, std::optional<double> began,
                                 int64_t start) const;
  // Another station's hold kept the record from us: 43 inside a transaction
  // (waiting there could lock the holder out), else one look's wait of the
  // wait begun at `since` (43 when the waiter gave up).
  int held_wait(int64_t since, WaitSpan& span);
  // hold_get once the connection is there.
  int take_hold(int32_t recno, void* buf);
  // A rewrite (with the image) or a delete that another station's hold may
  // keep back.
  int write_unheld(bool rewrite, int64_t recno, const std::string& image, const void* buf);

  Engine& eng_;
  const FileDecl& decl_;
  const std::string name_;  // the file's name, as the schema keeps it
  const std::string table_; // its table, with the schema
  bool sealed_;
  cipher::Key key_;
  Cursor cur_;
  Ahead ahead_;
  std::set<int64_t> held_;
  std::vector<int32_t> damaged_;
  std::set<int64_t> told_;
};

// The table of a data file, with its schema.
std::string table_of(const std::string& name);
// The key of a file's advisory lock.
int64_t lock_key(const std::string& name);

} // namespace pg

// What a keyed file stands on: an engine per FileService (the connection,
// changes across files, creating and rebuilding files) and a record store per
// open file. SQLite keeps the files in the working directory; PostgreSQL keeps
// them in a database for stations on several machines. Nothing above these
// two interfaces knows which one stands behind them.
//
// Every operation returns an error code (0 when it succeeded); KeyedFile and
// FileService turn it into their error state, once per public operation.
// The meaning of each operation and of its codes is KeyedFile's (see
// keyed_file.h).
#pragma once
#include "platform/base/clock.h"
#include "platform/store/keyed_file.h"
#include "platform/store/owner_keys.h"

#include "platform/base/errors.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// What both engines share: this machine's name, this station as holds name
// it ("host:pid"), and now in seconds by the service's clock.
const std::string& this_host();
std::string this_station();
int64_t seconds_now(const StoreSettings& s);

// Tells the waiter of a hold that the wait is over, however it ends.
struct WaitSpan {
  HoldWaiter* waiter;
  bool began = false;
  ~WaitSpan() {
    if (began && waiter) waiter->over();
  }
};

// One pause of a wait, `waited` seconds into it: the waiter's `look` (false
// when it gives up), else 50 ms.
inline bool pause_in_wait(const StoreSettings& s, bool (HoldWaiter::*look)(int), int64_t waited) {
  if (!s.waiter) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
  }
  return (s.waiter->*look)(static_cast<int>(waited));
}

// One pause between two looks at another station's hold: 43 when the waiter
// gives up.
inline int wait_for_holder(const StoreSettings& s, int64_t waited) {
  return pause_in_wait(s, &HoldWaiter::waiting, waited) ? err::None : err::RecordHeld;
}

// One pause between two attempts to reach the server (see
// HoldWaiter::reaching): false when the waiter gives up.
inline bool wait_for_server(const StoreSettings& s, int64_t waited) {
  return pause_in_wait(s, &HoldWaiter::reaching, waited);
}

// How long a wait has lasted: by the service's clock, as the waiter is told,
// and by the real one, so that a clock that stands still (a test's) cannot
// make a wait with a limit endless.
struct WaitTime {
  const StoreSettings& s;
  int64_t from = seconds_now(s);
  std::chrono::steady_clock::time_point real_from = std::chrono::steady_clock::now();

  int64_t seconds() const { return seconds_now(s) - from; }
  // Has it lasted `limit` seconds by either clock?
  bool past(int64_t limit) const {
    return seconds() >= limit || std::chrono::steady_clock::now() - real_from >= std::chrono::seconds(limit);
  }
};

class RecordStore {
public:
  virtual ~RecordStore() = default;

  virtual int get(int32_t recno, void* buf) = 0;
  // at > 0: under that number. `recno` gets the new record's number.
  virtual int add(const void* buf, int32_t at, int32_t& recno) = 0;
  // `n` records of `len` bytes one after another in `bufs`, each under the
  // next number, as add() would one by one, stopping at the first that
  // add() refuses. `added` gets how many went in, `recno` the number of the
  // last of them.
  virtual int add_run(const char* bufs, std::size_t len, int n, int& added, int32_t& recno);
  // About `n` records are about to be added in the present change: the
  // store may make ready for them (see KeyedFile::expect_adds).
  virtual int expect_adds(int64_t) { return err::None; }
  // Records staged outside a change and added in one (see KeyedFile::stage).
  // A store that stages none answers 31 to all but can_stage().
  virtual bool can_stage() const { return false; }
  virtual int stage(const char*, std::size_t, int) { return err::EntryNotAvailable; }
  virtual int staged() { return err::EntryNotAvailable; }
  virtual int add_staged(int64_t& added, int32_t&) {
    added = 0;
    return err::EntryNotAvailable;
  }
  virtual int read_staged(char*, std::size_t, int, int& got) {
    got = 0;
    return err::EntryNotAvailable;
  }
  virtual void drop_staged() {}
  virtual int put(int32_t recno, const void* buf) = 0;
  virtual int del(int32_t recno) = 0;
  virtual int hold_get(int32_t recno, void* buf) = 0;
  virtual int release() = 0;
  virtual int held_elsewhere(int32_t recno, bool& yes) = 0;
  // Would buf duplicate a unique key of a record other than `current`?
  virtual int dup(const void* buf, int32_t current, bool& yes) = 0;
  virtual int count(int64_t& n) = 0;

  // The cursor of key order (see keyed_file.h). next and previous give 33
  // at either end; recno gets the record read.
  virtual int set(int key) = 0;
  virtual int set(int key, const void* buf, int32_t recno) = 0;
  virtual int next(void* buf, int32_t& recno) = 0;
  virtual int previous(void* buf, int32_t& recno) = 0;
  virtual int skip(int n) = 0;
  virtual int eof(bool& yes) = 0;

  // Damaged records passed over since last asked.
  virtual std::vector<int32_t> take_damaged() = 0;

  // Reading every record as it is stored, for a look through the whole file
  // (KeyedFile::find): up to `n` records numbered above `after`, in
  // record-number order, each number and stored image to `row`; fewer than
  // `n` when no more follow.
  using ImageRow = std::function<void(int64_t recno, std::string_view image)>;
  virtual int images(int64_t after, int n, const ImageRow& row) = 0;
  // The record bytes of a stored image; false when it cannot be read. Safe
  // from several threads at once.
  virtual bool open_image(std::string_view image, int64_t recno, void* buf) const = 0;
  // A damaged record met by such a look: told by take_damaged() as the
  // ones next() passes over are.
  virtual void passed_over(int64_t recno) = 0;
};

// The record store's operations as each engine's store declares them.
#define TAGO_RECORD_STORE_OVERRIDES                                                                          \
  int get(int32_t recno, void* buf) override;                                                                \
  int add(const void* buf, int32_t at, int32_t& recno) override;                                             \
  int put(int32_t recno, const void* buf) override;                                                          \
  int del(int32_t recno) override;                                                                           \
  int hold_get(int32_t recno, void* buf) override;                                                           \
  int release() override;                                                                                    \
  int held_elsewhere(int32_t recno, bool& yes) override;                                                     \
  int dup(const void* buf, int32_t current, bool& yes) override;                                             \
  int count(int64_t& n) override;                                                                            \
  int set(int key) override;                                                                                 \
  int set(int key, const void* buf, int32_t recno) override;                                                 \
  int next(void* buf, int32_t& recno) override;                                                              \
  int previous(void* buf, int32_t& recno) override;                                                          \
  int skip(int n) override;                                                                                  \
  int eof(bool& yes) override;                                                                               \
  std::vector<int32_t> take_damaged() override;                                                              \
  int images(int64_t after, int n, const ImageRow& row) override;                                            \
  bool open_image(std::string_view image, int64_t recno, void* buf) const override;                          \
  void passed_over(int64_t recno) override

class StoreEngine {
public:
  virtual ~StoreEngine() = default;

  // Reach the place where the files are kept (done by every operation that
  // needs it; on its own, to report a failure before any file).
  virtual int connect() = 0;
  // What to name when connect() fails.
  virtual std::string anchor_name() const = 0;
  virtual int open(const FileDecl& d, std::unique_ptr<RecordStore>& out) = 0;
  virtual int create(const FileDecl& d) = 0;
  // `damaged` gets the records kept without key entries.
  virtual int build(const FileDecl& d, std::vector<int32_t>& damaged) = 0;

  virtual int begin() = 0;
  virtual int commit() = 0;
  virtual int rollback() = 0;
  // Inside begin() .. commit()?
  virtual bool in_transaction() const = 0;

  // The keys of enciphered files and the owner password they come from.
  virtual OwnerKeys& owner_keys() = 0;
  virtual void set_write_fault(WriteFault f) = 0;

  // Make the place ready to hold the files (for a database: its schema).
  // Refuses, changing nothing, a place that holds what is not ours.
  virtual int prepare() { return err::None; }
  // What lies behind the last failure, for the user (the database and the
  // server's reason); empty when the code says it all. Taken once.
  virtual std::string take_detail() { return {}; }
};

// The files' and the changes' operations as each engine declares them.
#define TAGO_STORE_ENGINE_FILE_OVERRIDES                                                                     \
  int open(const FileDecl& d, std::unique_ptr<RecordStore>& out) override;                                   \
  int create(const FileDecl& d) override;                                                                    \
  int build(const FileDecl& d, std::vector<int32_t>& damaged) override;                                      \
  int begin() override;                                                                                      \
  int commit() override;                                                                                     \
  int rollback() override

// The embedded engine: one SQLite database per data file in `dir`.
std::unique_ptr<StoreEngine> make_sqlite_engine(const std::string& dir, const StoreSettings& settings);
// The server engine: one table per data file in the PostgreSQL database that
// the connection string `conninfo` names (libpq's rules).
std::unique_ptr<StoreEngine> make_pg_engine(const std::string& conninfo, const StoreSettings& settings);

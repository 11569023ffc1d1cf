// Keyed record files. A file is a set of fixed-length record images, each with
// a record number (from 1, never reused), kept in key orders that the file
// updates on every add, rewrite and delete. Every operation sets the error
// state of its FileService (0 / blank on success), as the procedures test it.
//
// Reading in key order uses a cursor that stands in a gap between entries:
// set() puts it just before the first entry not less than (value, record
// number); next() reads the entry after the gap and moves past it; previous()
// reads the entry before the gap and moves before it; skip(n) moves it by n
// entries without reading (stopping at either end, without an error).
//
// Several stations may share a file. A record held by one station
// (hold_get) makes the others wait in hold_get, put and del until the hold
// ends, or until it has been kept, the record unchanged, past the hold time
// limit (by the service's clock); then the waiting station clears it. While
// it waits (for a hold, or on a database for a lock that another station's
// change keeps), the service's HoldWaiter is told; it may give up, and the
// operation then fails with 43, nothing written.
#pragma once
#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/secrets/owner_setting.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

enum class FieldType { String, Long, Short, Byte };
constexpr bool is_number_type(FieldType t) { return t != FieldType::String; }
// Bytes of a number field; 0 for a string.
constexpr int number_width(FieldType t) {
  return t == FieldType::Long ? 4 : t == FieldType::Short ? 2 : t == FieldType::Byte ? 1 : 0;
}

// One key: the value of one field. Every key folds a-z to A-Z before
// comparing; other bytes compare as they are.
struct KeyDecl {
  const char* name;
  FieldType type;
  int offset;
  int width; // bytes
  bool unique;
  bool omit_blank; // an all-blank (or zero) value is not entered in the key
};

struct FileDecl {
  const char* name; // file name in the working directory, e.g. "FED_TO.DAT"
  int reclen;
  std::vector<KeyDecl> keys;
  bool enciphered = false; // record images stored enciphered under the owner password
};

class FileService;
class RecordStore;
class StoreEngine;

// What a station does while it waits for another station's hold (or lock),
// or for the database server after the answer to a commit was lost.
class HoldWaiter {
public:
  virtual ~HoldWaiter() = default;
  // Called between looks at the hold, `waited` seconds (by the service's
  // clock) into the wait; it paces the looks. False: give up.
  virtual bool waiting(int waited) = 0;
  // Called between attempts to reach the server again, which alone can say
  // whether a commit whose answer was lost was kept. False: give up (the
  // commit fails, saying that its fate is not known).
  virtual bool reaching(int waited) { return waiting(waited); }
  // The wait is over: the hold ended or was cleared, or waiting gave up.
  virtual void over() {}
};

class KeyedFile {
public:
  KeyedFile(FileService& svc, const FileDecl& decl);
  ~KeyedFile();
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  const FileDecl& decl() const { return decl_; }
  bool is_open() const;

  // Open for shared use. Errors: 2 missing, 5 no access, 91 an enciphered
  // file and not its owner password (or none set), 36 not a data file of
  // this layout, 46 key structures missing or damaged (the file stays
  // closed; call build()), 51 already open, 64 when another station keeps
  // it to itself (a rebuild) for over 5 seconds.
  void open();
  // Create the file empty with its keys, replacing any file of that name;
  // the file is left closed. 63 when another process has the old file open.
  void create();
  void close();
  // Rebuild every key from the records. Needs the file to itself: 63 when
  // another process has it open. The file is left closed.
  void build();

  // Read by record number into buf; it becomes the current record. 35 when
  // there is no such record.
  void get(int32_t recno, void* buf);
  // Position at the start of key order `key` (index into decl().keys).
  void set(int key);
  // Position before the first entry of `key` whose value (taken from buf) and
  // record number are not less than the given ones.
  void set(int key, const void* buf, int32_t recno);
  void next(void* buf);     // 33 past the end
  void previous(void* buf); // 33 before the start
  void skip(int n);
  // True when no entry follows the cursor (at once for an empty key).
  bool eof();

  // Add a record under the next record number, or under number `at` when
  // given (40 when that number is taken). 40 on a unique key clash; the new
  // record becomes current.
  void add(const void* buf, int32_t at = 0);
  // Add `n` records (decl().reclen bytes each, one after another from
  // `bufs`) in order, each as add(buf) would, stopping at the first that
  // add() refuses, whose error it leaves. `added` gets how many went in; the
  // last of them becomes current. Faster than one add() each.
  void add_run(const void* bufs, int n, int& added);
  // Inside begin() .. commit(), before adding about `n` records in the
  // change (an import): the file may make ready for them. When they are more
  // than the file holds, the keys that allow duplicates may be built afresh,
  // all at once, when the change commits instead of entry by entry; reading
  // in such a key's order inside the change is then slower, never different.
  // Outside a change it does nothing.
  void expect_adds(int64_t n);

  // Records prepared outside any change for one that adds them (an import),
  // so that the change itself is short: stage() them in runs (as add_run()
  // takes them), each numbered and sealed as add() would now, into a scratch
  // copy of the file that no station sees and that goes when the file is
  // closed (or its staged records are added or dropped); staged() when the
  // last is in. Then, inside the change, add_staged() puts them all in at
  // once, provided the file's next number is still the one they were staged
  // for (`added` 0 otherwise, nothing changed); read_staged() gives them
  // back, in order, to be added otherwise. A clash on a unique key among the
  // staged records is told by stage() (40), with the file's records by
  // add_staged(). Only stores that can_stage() do (the others answer 31);
  // stage() and staged() only outside a change (32).
  bool can_stage() const;
  void stage(const void* bufs, int n);
  void staged();
  void add_staged(int64_t& added);
  // Up to `max` staged records into `bufs`: how many (0 after the last).
  int read_staged(void* bufs, int max);
  void drop_staged();
  // Rewrite the current record; 40, 35, 30 none current. put and del wait
  // while another station holds the record (inside begin() .. commit() they
  // fail with 43 instead, since waiting there would lock the holder out).
  void put(const void* buf);
  void del(); // delete the current record; then none is current

  // Hold record `recno` (waiting while another station holds it; a hold kept
  // unchanged past the hold time limit is cleared) and read it into buf. The
  // hold ends with put(), del(), release() or close(). 35 when there is no
  // such record; 43 inside begin() .. commit() when another station holds it
  // (on a database 32 too, at once, when another station's change keeps it).
  // This station may hold a record it holds already.
  void hold_get(int32_t recno, void* buf);
  void release(); // every hold taken through this file
  // Does a station other than this one hold record `recno`, and is it still
  // running? (A hold left by a station that ended is not counted, however
  // young it is.)
  bool held_elsewhere(int32_t recno);

  // Find: the first record in the order of `key`, from the place just before
  // (the key value in `from`, record number `from_recno`) on, that `test`
  // accepts; after the last entry it goes round to the first and on up to
  // that place. The record found goes into buf and becomes current; 33 when
  // none is accepted. The whole file is looked through, each record opened
  // (deciphered) on its own for `test` and wiped after it: nothing read is
  // kept. `test` is called from several threads at once; it may only read
  // the record it is given and data that stays as it is meanwhile. Damaged
  // records are passed over (take_damaged() tells them).
  using RecordTest = std::function<bool(const void* rec)>;
  void find(int key, const void* from, int32_t from_recno, const RecordTest& test, void* buf);

  // Records whose image could not be read, passed over by next() and
  // previous() and left without key entries by build(): the numbers not yet
  // taken (each is told once while the file is open). Such a record stays on
  // disk untouched; get() on it fails with 36.
  std::vector<int32_t> take_damaged();

  int32_t recno() const { return current_; }
  // Would buf duplicate an entry of a unique key (other than the current record)?
  bool dup(const void* buf);
  // Number of records.
  int64_t records();

  // Fill a record buffer: blanks and zeros, all lowest values (NUL, minimum
  // numbers) or all highest values. Only the key fields have known types:
  // Blank makes every byte a space except those of numeric key fields (0);
  // Low and High make every byte 0x00 / 0xFF except numeric key fields, which
  // get their type's minimum / maximum. A caller whose record has numbers
  // outside the keys sets those itself.
  enum class Fill { Blank, Low, High };
  static void clear(const FileDecl& d, void* buf, Fill how = Fill::Blank);

private:
  // The error state after an operation that gave `code`.
  void done(int code);

  FileService& svc_;
  FileDecl decl_;
  int32_t current_ = 0;
  std::vector<int32_t> damaged_; // found by build()
  std::unique_ptr<RecordStore> store_;
};

// A failure of the disk, made on purpose: the first `after` writes to the
// files succeed, every later one fails as on a full disk or a failing disk.
struct WriteFault {
  enum Kind { None, DiskFull, IoError } kind = None;
  int after = 0;
};

// The settings of a service that its engine reads when it needs them.
struct StoreSettings {
  int hold_limit = 60;          // seconds a hold is kept unchanged before another station may clear it
  const Clock* clock = nullptr; // the times of holds
  HoldWaiter* waiter = nullptr; // while waiting for another station; none: wait quietly
};

// What every keyed file shares: the working directory, the error state of the
// last operation, the hold time limit, the clock and the waiter of holds, the
// owner password, and the engine's connection (so that changes to several
// files can be made as one). Files still open when the service goes are
// closed by it.
//
// The files are SQLite files in `dir`, or with a `database` connection string
// (see database_setting.h) tables in that PostgreSQL database.
class FileService {
public:
  FileService(ErrorState& err, std::string dir, std::string database = {});
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  ErrorState& err() { return err_; }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const;
  // The connection string of the database; empty for the files in dir().
  const std::string& database() const { return database_; }

  void set_hold_limit(int seconds) { settings_.hold_limit = seconds; }
  int hold_limit() const { return settings_.hold_limit; }
  // The clock that times holds (by default the system's); it must outlive
  // the service.
  void set_clock(const Clock& c) { settings_.clock = &c; }
  const Clock& clock() const { return *settings_.clock; }
  // Told while an operation waits for another station (null: wait quietly).
  void set_waiter(HoldWaiter* w) { settings_.waiter = w; }

  // For a procedure that retries after another station's hold (43) or lock
  // (32): one look's wait, told to the waiter as the files' own waits are.
  // `since`: when the wait began, as seconds_of(clock().now()). False when
  // the waiter gave up. wait_over() when the wait ends, however.
  bool wait_turn(int64_t since);
  void wait_over();

  // Reach the place where the files are kept. The files' operations do this
  // themselves; start-up does it first to report a failure on its own.
  void connect();
  // The name of what connect() reaches (for the stop box when it cannot).
  std::string anchor_name() const;
  // Make the place where the files are kept ready for them (a database gets
  // its schema), refusing one that holds another program's tables or files
  // of another layout. For the set-up command.
  void prepare();

  // The owner password for enciphered files, and who made it (a person's
  // keys new files through Argon2id, a random secret through one hash); by
  // default read from the installation setting (see owner_setting.h).
  void set_owner_password(std::string pw, OwnerSecret made = OwnerSecret::Chosen);
  // Files made from now on are keyed as the enciphered files that `from`
  // (under the same password) has opened: a copy of them keeps their recipe.
  void key_new_files_as(FileService& from);

  // Writes to the files fail as `f` says from now on (None: they succeed
  // again). For tests of a full or failing disk.
  void set_write_fault(WriteFault f);

  // Run the changes made until commit() as one atomic change across files.
  // Pairs nest. Keep them short: other stations cannot write meanwhile. Files
  // cannot be opened, created or rebuilt inside (32); a file closed inside is
  // let go when the outermost pair ends. A failed commit rolls back. When the
  // connection to a database goes before the answer to a commit comes, the
  // commit waits for the server (the waiter's reaching() between attempts)
  // and succeeds when the server kept the change; otherwise the detail says
  // that nothing was kept, or that it is not known.
  void begin();
  void commit();
  void rollback();

  StoreEngine& engine() { return *engine_; }

private:
  friend class KeyedFile;
  void done(int code);

  ErrorState& err_;
  std::string dir_;
  std::string database_;
  SystemClock system_clock_;
  StoreSettings settings_;
  std::unique_ptr<StoreEngine> engine_;
  std::set<KeyedFile*> open_files_;
};

// A change across files (FileService::begin() .. commit()) that is undone
// unless it is committed: when it goes out of scope uncommitted (a failure,
// a return on the way, the program ending meanwhile) it is rolled back and
// the files in `let_go` let go of their holds. The error state then
// still tells the failure that undid the change, not how the undoing went.
// A change whose begin() failed began nothing and undoes nothing.
class FileChange {
public:
  explicit FileChange(FileService& files, std::initializer_list<KeyedFile*> let_go = {});
  ~FileChange() { undo(); }
  FileChange(const FileChange&) = delete;
  FileChange& operator=(const FileChange&) = delete;

  // The error state tells how it went; the change is over either way (a
  // failed commit has undone it).
  void commit();
  // Undo it now, as when it goes uncommitted.
  void undo();

private:
  FileService& files_;
  std::vector<KeyedFile*> let_go_;
  bool open_;
};

// The data files as they are stored, beneath the keyed files: for a backup
// (each file's key metadata and every record's image as stored), a restore
// (the same put into files just made) and a check (the engine's own check of
// a file, and the key entries stored with each record). Images pass through
// as they are: nothing here enciphers them, and only unlock() needs the
// owner password. Every operation returns an error code (0 when it
// succeeded); take_detail() says what lies behind a failure.
#pragma once
#include "platform/secrets/cipher.h"
#include "platform/store/key_values.h"
#include "platform/store/keyed_file.h"
#include "platform/store/owner_keys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One column of a file's key metadata, by name.
struct MetaColumn {
  enum class Kind : uint8_t { Null, Integer, Text, Blob };
  std::string name;
  Kind kind = Kind::Null;
  int64_t n = 0;
  std::string bytes; // of Text and Blob
  bool operator==(const MetaColumn&) const = default;
};

struct StoredFile {
  // The file's row of key metadata, whole but for the engine's own
  // bookkeeping (its layout version, the keys it built, the highest number
  // given): name, record length, and for an enciphered file the salt and
  // check value and whatever else says how its key is made. It goes from one
  // engine to the other as it is, so that the files open under the same
  // owner password.
  std::vector<MetaColumn> meta;
  int64_t records = 0;
  int64_t last_recno = 0; // the highest record number ever given: new records go above it
};

struct StoredRecord {
  int64_t recno = 0;
  std::string_view image; // as stored; valid during the call it is handed to
  // With keys asked for: the key entries stored with the record, one per key
  // (none where the key leaves the record out).
  std::vector<std::optional<keyval::Value>> keys;
};

// What the engine's own check found in a file.
struct EngineCheck {
  struct Finding {
    int64_t recno = 0; // the record it names; 0 for the file as a whole
    std::string what;
  };
  std::vector<Finding> found;
  bool keys_built = true; // the key structures are there, made for the declared keys
  std::string not_done;   // what the engine could not check here, and why; empty when it checked all
};

class StoredFiles {
public:
  virtual ~StoredFiles() = default;

  // ---- reading (never a write, and no hold is waited for)

  // From now until end_read(): with `one_view`, every file as it was at
  // one moment (SQLite: a read transaction over all files, so stations'
  // changes wait until it ends; PostgreSQL: one repeatable-read
  // transaction); else each read of a few records by itself, so that
  // stations wait for a moment at most.
  virtual int begin_read(std::span<const FileDecl* const> files, bool one_view) = 0;
  virtual void end_read() = 0;
  // The file's key metadata, records and highest number. 2 when the file is
  // not there, 36 when it is no data file of this layout, 5 when it cannot
  // be read.
  virtual int describe(const FileDecl& d, StoredFile& out) = 0;
  // Every record in record-number order, handed to `each` (false: stop).
  virtual int each_record(const FileDecl& d, bool with_keys,
                          const std::function<bool(const StoredRecord&)>& each) = 0;
  // The engine's own check of the file.
  virtual int check(const FileDecl& d, EngineCheck& out) = 0;
  // May the file be written (as the stations must)?
  virtual bool writable(const FileDecl&) { return true; }

  // The key of an enciphered file under the owner password: 91 when the
  // password is not the file's (or none is set).
  int unlock(const FileDecl& d, const StoredFile& f, cipher::Key& key);
  void set_owner_password(std::string pw) { keys_.set_password(std::move(pw)); }

  // ---- writing, for a restore

  // Puts a backup's file into `d`, which create() has just made empty: its
  // key metadata, its highest record number and its records as they are,
  // without key entries (build() makes them), as one change. `next` gives
  // the records a batch at a time (an empty batch: no more) and returns an
  // error code. 36 when the metadata does not fit this program's file (a
  // column it does not know).
  using Batch = std::vector<std::pair<int64_t, std::string>>;
  virtual int fill(const FileDecl& d, const StoredFile& f, const std::function<int(Batch&)>& next) = 0;

  std::string take_detail() { return std::exchange(detail_, {}); }

protected:
  // For fill(): the backup's key metadata `f` put into `row`, the row the
  // engine has just made. The engine's own columns stay; every other one
  // takes the backup's value (none where the backup has no such column). 36
  // (said) when the backup has a column the row has not, or one of the
  // engine's own.
  int take_backup_meta(const StoredFile& f, std::vector<MetaColumn>& row);

  std::string detail_;

private:
  OwnerKeys keys_;
};

// A reading of `files` ended however the work that began it ends.
struct StoredReading {
  StoredFiles& files;
  ~StoredReading() { files.end_read(); }
};

// The files of the working directory `dir`, or with a connection string
// those of that PostgreSQL database.
std::unique_ptr<StoredFiles> stored_files(const std::string& dir, const std::string& database);

// The columns of `meta` that an engine keeps for itself rather than for the
// file: its layout version and the keys it built (a restore takes them from
// the file it made).
bool engine_own_column(std::string_view name);

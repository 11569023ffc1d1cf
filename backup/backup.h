// Keeping the desk's data safe: a backup of all seven data files while the
// stations work, its restore into an empty directory or database (of either
// engine), and a check of every file, record and key.
#pragma once
#include "backup/backup_file.h"
#include "platform/store/stored_files.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Now and then during long work: what is being done ("backing up
// FED_LOG.DAT"), the records done so far and all of them.
using Progress = std::function<void(const std::string& step, int64_t done, int64_t total)>;

// ---- backup

struct BackupResult {
  std::string failure; // empty when the backup was written whole
  backup_file::Header header;
  int64_t records = 0;
  int64_t bytes = 0;
};

// Writes a backup of the files `from` holds, every file as it was at one
// moment, to `out`. `header` says the program, when and from where; the
// files' part of it is filled in here. Records go as they are stored: those
// of the enciphered files stay enciphered. Fails, naming the file, when a
// file cannot be read or is no data file of this layout, and when there is
// no FED_CTL.DAT.
BackupResult write_backup(StoredFiles& from, backup_file::Header header, const backup_file::Writer::Sink& out,
                          const Progress& progress = {});

// ---- restore

struct RestoreTarget {
  std::string dir;                           // an empty or missing directory, or
  std::string database;                      // a connection string: an empty database
  std::optional<std::string> owner_password; // else the installation's setting
};

struct RestoreResult {
  std::string failure; // empty when every file was restored and found sound
  backup_file::Header header;
  std::vector<std::pair<std::string, int64_t>> files; // restored, with their records
  // Records the backup holds damaged, as the files held them: restored as
  // they are, without key entries, as a rebuild keeps them.
  std::vector<std::string> damaged;
};

// Reads the backup at `fd` through and checks it whole (every digest, every
// bound, every enciphered file opening under the owner password) before
// anything is written; then restores it into `to` and checks every restored
// file (its records byte for byte against the backup, its key metadata, the
// engine's own check, its keys). On failure `to` is left empty as it was.
RestoreResult restore_backup(int fd, const RestoreTarget& to, const Progress& progress = {});

// ---- check

struct Problem {
  const char* file = nullptr; // null: about the check as a whole (the owner password)
  int64_t recno = 0;          // 0: the file as a whole
  std::string what;
};

struct CheckResult {
  std::string cannot_run; // why the check could not run at all; empty when it ran
  int64_t problems = 0, files = 0, records = 0;
  int64_t not_deciphered = 0;    // enciphered records not read for want of the owner password
  std::vector<std::string> gone; // files not there (made empty at the program's next start)
  std::vector<std::string> not_done;
  bool password_refused = false;
};

// Reads every file of `files` (read-only; stations may work meanwhile): the
// engine's own check, every record read and every enciphered one
// deciphered, every key entry against its record, and the options' airbill
// number above every logged one. Each problem goes to `problem` as it is
// found; a refused owner password first of all. `password_from` says where
// the owner password comes from (empty: none is set).
CheckResult check_files(StoredFiles& files, const std::string& password_from,
                        const std::function<void(const Problem&)>& problem, const Progress& progress = {});

// The restore: the backup read through and checked whole before anything is
// written, then read again and written file by file (each made empty, its
// key metadata and records put in as they are, its keys built from the
// deciphered records), then every restored file read back and checked. What
// fails on the way leaves the place empty again.
#include "backup/backup.h"

#include "data/files.h"
#include "platform/base/errors.h"
#include "platform/store/record_image.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What pass one learnt of each file the backup holds.
struct Planned {
  const FileDecl* decl = nullptr;
  StoredFile file;
  std::string digest; // of its records
};

std::string said(const ErrorState& e) { return e.text + (e.detail.empty() ? "" : " (" + e.detail + ")"); }

std::string said(int code, const std::string& detail) {
  return std::string(err::text(code)) + (detail.empty() ? "" : " (" + detail + ")");
}

class Restore {
public:
  Restore(int fd, const RestoreTarget& to, const Progress& progress)
      : fd_(fd), to_(to), progress_(progress), svc_(err_, to.dir.empty() ? "." : to.dir, to.database),
        stored_(stored_files(to.dir, to.database)) {
    if (to.owner_password) {
      svc_.set_owner_password(*to.owner_password);
      stored_->set_owner_password(*to.owner_password);
    }
  }

  RestoreResult run();

private:
  bool fail(std::string why) {
    if (r_.failure.empty()) r_.failure = std::move(why);
    return false;
  }
  bool target_empty();
  bool still_empty();
  bool check_backup();
  bool write();
  bool verify();
  void undo();

  int fd_;
  const RestoreTarget& to_;
  const Progress& progress_;
  ErrorState err_;
  FileService svc_;
  std::unique_ptr<StoredFiles> stored_;
  RestoreResult r_;
  std::vector<Planned> plan_;
  bool made_dir_ = false;
  std::vector<const FileDecl*> made_; // files written in the place
};

RestoreResult Restore::run() {
  if (target_empty() && check_backup() && still_empty() && write() && verify()) return r_;
  undo();
  r_.files.clear();
  return r_;
}

bool Restore::target_empty() {
  if (!to_.database.empty()) {
    svc_.connect();
    if (!err_.failed()) svc_.prepare();
    if (err_.failed()) return fail(said(err_));
    StoredReading reading{*stored_};
    if (int c = stored_->begin_read(decl::all(), false)) return fail(said(c, stored_->take_detail()));
    for (const FileDecl* d : decl::all()) {
      StoredFile f;
      const int c = stored_->describe(*d, f);
      const std::string detail = stored_->take_detail();
      if (c == err::FileNotFound || (c == err::None && f.records == 0)) continue;
      if (c) return fail(std::string(d->name) + ": " + said(c, detail));
      return fail("the database holds data already (" + std::string(d->name) + ": " +
                  std::to_string(f.records) + " records); a backup is restored into an empty database only");
    }
    return true;
  }
  std::error_code ec;
  const fs::path dir(to_.dir);
  if (fs::exists(fs::symlink_status(dir, ec))) {
    if (!fs::is_directory(dir, ec)) return fail(to_.dir + " is not a directory");
    if (!fs::is_empty(dir, ec))
      return fail(to_.dir + " is not empty; a backup is restored into an empty directory only");
    if (ec) return fail(to_.dir + ": " + ec.message());
    return true;
  }
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot make " + to_.dir + ": " + ec.message());
  made_dir_ = true;
  return true;
}

// The place looked at again once the backup is checked, which may take a
// while: what another restore or copy has put there meanwhile is never
// written over, nor removed by the undo.
bool Restore::still_empty() {
  if (target_empty()) return true;
  made_dir_ = false;
  return false;
}

// Pass one: every section, digest and bound; every enciphered file's key
// under the owner password; every record deciphered.
bool Restore::check_backup() {
  backup_file::Reader in(fd_);
  if (!in.head(r_.header)) return fail("the backup " + in.failure());
  const FileDecl* d = nullptr;
  StoredFile f;
  StoredFiles::Batch batch;
  while (in.next_file(d, f)) {
    Planned p{d, f, {}};
    std::optional<cipher::Key> key;
    if (d->enciphered) {
      cipher::Key k;
      if (const int c = stored_->unlock(*d, f, k)) {
        if (c == err::WrongOwnerPassword)
          return fail(std::string("the backup's ") + d->name +
                      " does not open under the owner password set here: it was made under another one; set "
                      "that one, then restore again");
        return fail(std::string("the backup's ") + d->name + ": " + said(c, stored_->take_detail()));
      }
      key = k;
    }
    cipher::Digest digest;
    std::vector<unsigned char> buf(static_cast<std::size_t>(d->reclen));
    int64_t done = 0;
    const std::string step = std::string("checking the backup: ") + d->name;
    while (in.records(batch)) {
      for (const auto& [recno, image] : batch) {
        backup_file::add_record(digest, recno, image);
        if (!decode_image(*d, key ? &*key : nullptr, image, recno, buf.data()))
          r_.damaged.push_back(std::string(d->name) + ", record " + std::to_string(recno));
      }
      done += static_cast<int64_t>(batch.size());
      if (progress_) progress_(step, done, f.records);
    }
    p.digest = digest.finish();
    plan_.push_back(std::move(p));
  }
  if (!in.ok()) return fail("the backup " + in.failure());
  if (std::none_of(plan_.begin(), plan_.end(), [](const Planned& p) { return p.decl == &decl::FED_CTL; }))
    return fail(std::string("the backup holds no ") + decl::FED_CTL.name + ": it is not whole");
  return true;
}

// Pass two: the backup read again (and checked again as it goes), each file
// made and filled.
bool Restore::write() {
  if (::lseek(fd_, 0, SEEK_SET) != 0) return fail("the backup cannot be read again");
  backup_file::Reader in(fd_);
  backup_file::Header again;
  if (!in.head(again)) return fail("the backup " + in.failure());
  const FileDecl* d = nullptr;
  StoredFile f;
  std::size_t at = 0;
  while (in.next_file(d, f)) {
    if (at >= plan_.size() || plan_[at].decl != d) return fail("the backup changed while it was read");
    ++at;
    KeyedFile file(svc_, *d);
    made_.push_back(d);
    file.create();
    if (err_.failed()) return fail(std::string(d->name) + ": " + said(err_));
    const std::string step = std::string("restoring ") + d->name;
    int64_t done = 0;
    const int c = stored_->fill(*d, f, [&](StoredFiles::Batch& batch) {
      if (!in.records(batch)) return in.ok() ? err::None : err::InvalidDataFile;
      done += static_cast<int64_t>(batch.size());
      if (progress_) progress_(step, done, f.records);
      return err::None;
    });
    if (!in.ok()) return fail("the backup " + in.failure());
    if (c) return fail(std::string(d->name) + ": " + said(c, stored_->take_detail()));
    file.build();
    if (err_.failed()) return fail(std::string(d->name) + ": " + said(err_));
  }
  if (!in.ok()) return fail("the backup " + in.failure());
  if (at != plan_.size()) return fail("the backup changed while it was read");
  return true;
}

// Every restored file read back: the engine opens it (its layout, its keys,
// the owner password), its records are the backup's byte for byte, its key
// metadata the backup's, and the engine's own check finds nothing.
bool Restore::verify() {
  for (const Planned& p : plan_) {
    KeyedFile file(svc_, *p.decl);
    file.open();
    if (err_.failed()) return fail(std::string(p.decl->name) + " as restored: " + said(err_));
    const int64_t n = file.records();
    if (err_.failed() || n != p.file.records)
      return fail(std::string(p.decl->name) + " as restored holds " + std::to_string(n) + " records, not " +
                  std::to_string(p.file.records));
  }
  const StoredReading reading{*stored_};
  if (int c = stored_->begin_read(decl::all(), false)) return fail(said(c, stored_->take_detail()));
  for (const Planned& p : plan_) {
    const std::string name = std::string(p.decl->name) + " as restored";
    StoredFile f;
    if (int c = stored_->describe(*p.decl, f)) return fail(name + ": " + said(c, stored_->take_detail()));
    if (f.meta != p.file.meta) return fail(name + ": its key metadata is not the backup's");
    if (f.last_recno < p.file.last_recno) return fail(name + ": its record numbers would be given again");
    cipher::Digest digest;
    if (int c = stored_->each_record(*p.decl, false, [&](const StoredRecord& rec) {
          backup_file::add_record(digest, rec.recno, rec.image);
          return true;
        }))
      return fail(name + ": " + said(c, stored_->take_detail()));
    if (digest.finish() != p.digest) return fail(name + ": its records are not the backup's");
    EngineCheck ec;
    if (int c = stored_->check(*p.decl, ec)) return fail(name + ": " + said(c, stored_->take_detail()));
    if (!ec.found.empty()) return fail(name + ": " + ec.found.front().what);
    if (!ec.keys_built) return fail(name + ": its keys were not built");
    r_.files.emplace_back(p.decl->name, f.records);
  }
  return true;
}

void Restore::undo() {
  if (!to_.database.empty()) {
    // The files made are made again, empty.
    for (const FileDecl* d : made_) {
      KeyedFile file(svc_, *d);
      file.create();
    }
    err_.clear();
    return;
  }
  if (made_.empty() && !made_dir_) return;
  std::error_code ec;
  const fs::path dir(to_.dir);
  // It was empty: everything in it is the restore's.
  for (const auto& e : fs::directory_iterator(dir, ec))
    fs::remove_all(e.path(), ec);
  if (made_dir_) fs::remove(dir, ec);
}

} // namespace

RestoreResult restore_backup(int fd, const RestoreTarget& to, const Progress& progress) {
  return Restore(fd, to, progress).run();
}

// Keyed files: the operations the procedures use, each setting the error
// state once from the code its engine gives. The engine stands behind
// StoreEngine and RecordStore (store.h): SQLite, or PostgreSQL when the
// service names a database.
#include "platform/store/keyed_file.h"

#include "platform/store/store.h"

#include <cstring>
#include <limits>

// ---- one file

KeyedFile::KeyedFile(FileService& svc, const FileDecl& decl) : svc_(svc), decl_(decl) {}

// A file that the service closed as it went has no store_ left, so svc_, gone by then, is not used
// here.
KeyedFile::~KeyedFile() {
  if (store_) close();
}

bool KeyedFile::is_open() const { return store_ != nullptr; }

void KeyedFile::done(int code) { svc_.done(code); }

void KeyedFile::open() {
  if (store_) return done(err::FileAlreadyOpen);
  int c = svc_.engine().open(decl_, store_);
  if (!c) {
    svc_.open_files_.insert(this);
    current_ = 0;
  }
  done(c);
}

void KeyedFile::close() {
  if (store_) {
    store_.reset(); // lets go of its holds
    svc_.open_files_.erase(this);
  }
  current_ = 0;
  done(err::None);
}

void KeyedFile::create() {
  if (store_) close();
  done(svc_.engine().create(decl_));
}

void KeyedFile::build() {
  if (store_) close();
  damaged_.clear();
  done(svc_.engine().build(decl_, damaged_));
}

// A missing record leaves none current, so a later put() or del() cannot hit the one read before.
// Any other failure keeps the current record as it was.
void KeyedFile::get(int32_t recno, void* buf) {
  if (!store_) return done(err::FileNotOpen);
  int c = store_->get(recno, buf);
  if (!c)
    current_ = recno;
  else if (c == err::RecordNotFound)
    current_ = 0;
  done(c);
}

void KeyedFile::set(int key) { done(store_ ? store_->set(key) : err::FileNotOpen); }

void KeyedFile::set(int key, const void* buf, int32_t recno) {
  done(store_ ? store_->set(key, buf, recno) : err::FileNotOpen);
}

// Running past the end leaves current_ alone: when record 7 was read last, a failing next() keeps
// 7 current, and put() would rewrite it.
void KeyedFile::next(void* buf) {
  if (!store_) return done(err::FileNotOpen);
  int32_t recno = 0;
  int c = store_->next(buf, recno);
  if (!c) current_ = recno;
  done(c);
}

void KeyedFile::previous(void* buf) {
  if (!store_) return done(err::FileNotOpen);
  int32_t recno = 0;
  int c = store_->previous(buf, recno);
  if (!c) current_ = recno;
  done(c);
}

void KeyedFile::skip(int n) { done(store_ ? store_->skip(n) : err::FileNotOpen); }

bool KeyedFile::eof() {
  // Starts true so that a loop reading until eof() also ends on a closed file.
  bool yes = true;
  done(store_ ? store_->eof(yes) : err::FileNotOpen);
  return yes;
}

void KeyedFile::add(const void* buf, int32_t at) {
  if (!store_) return done(err::FileNotOpen);
  int32_t recno = 0;
  int c = store_->add(buf, at, recno);
  if (!c) current_ = recno;
  done(c);
}

void KeyedFile::add_run(const void* bufs, int n, int& added) {
  added = 0;
  if (!store_) return done(err::FileNotOpen);
  int32_t recno = 0;
  int c = store_->add_run(static_cast<const char*>(bufs), static_cast<std::size_t>(decl_.reclen), n, added,
                          recno);
  // Decided by added, not by c: if 3 of 5 records go in and the fourth is refused, the error
  // stands and the third is current.
  if (added > 0) current_ = recno;
  done(c);
}

void KeyedFile::expect_adds(int64_t n) {
  if (!store_) return done(err::FileNotOpen);
  done(svc_.engine().in_transaction() ? store_->expect_adds(n) : err::None);
}

bool KeyedFile::can_stage() const { return store_ && store_->can_stage(); }

void KeyedFile::stage(const void* bufs, int n) {
  if (!store_) return done(err::FileNotOpen);
  if (svc_.engine().in_transaction()) return done(err::FileAlreadyLocked);
  done(store_->stage(static_cast<const char*>(bufs), static_cast<std::size_t>(decl_.reclen), n));
}

void KeyedFile::staged() {
  if (!store_) return done(err::FileNotOpen);
  if (svc_.engine().in_transaction()) return done(err::FileAlreadyLocked);
  done(store_->staged());
}

void KeyedFile::add_staged(int64_t& added) {
  added = 0;
  if (!store_) return done(err::FileNotOpen);
  int32_t recno = 0;
  const int c = store_->add_staged(added, recno);
  if (added > 0) current_ = recno;
  done(c);
}

// 0 comes back for a closed file as well as after the last staged record; the error state tells
// which.
int KeyedFile::read_staged(void* bufs, int max) {
  int got = 0;
  done(store_
           ? store_->read_staged(static_cast<char*>(bufs), static_cast<std::size_t>(decl_.reclen), max, got)
           : err::FileNotOpen);
  return got;
}

void KeyedFile::drop_staged() {
  if (store_) store_->drop_staged();
  done(err::None);
}

void KeyedFile::put(const void* buf) {
  if (!store_) return done(err::FileNotOpen);
  // Record numbers start at 1, so 0 stands for no current record.
  if (current_ <= 0) return done(err::EntryNotFound);
  done(store_->put(current_, buf));
}

void KeyedFile::del() {
  if (!store_) return done(err::FileNotOpen);
  if (current_ <= 0) return done(err::EntryNotFound);
  int c = store_->del(current_);
  // Cleared only on success, so a failed delete can be tried again on the same record.
  if (!c) current_ = 0;
  done(c);
}

void KeyedFile::hold_get(int32_t recno, void* buf) {
  if (!store_) return done(err::FileNotOpen);
  int c = store_->hold_get(recno, buf);
  if (!c)
    current_ = recno;
  else if (c == err::RecordNotFound)
    current_ = 0;
  done(c);
}

void KeyedFile::release() { done(store_ ? store_->release() : err::FileNotOpen); }

std::vector<int32_t> KeyedFile::take_damaged() {
  std::vector<int32_t> v = std::move(damaged_);
  // Emptied so that the numbers build() found are told once. done() is not called here, so the
  // error state of the last operation stays.
  damaged_.clear();
  if (store_) {
    std::vector<int32_t> more = store_->take_damaged();
    v.insert(v.end(), more.begin(), more.end());
  }
  return v;
}

bool KeyedFile::held_elsewhere(int32_t recno) {
  bool yes = false;
  done(store_ ? store_->held_elsewhere(recno, yes) : err::FileNotOpen);
  return yes;
}

bool KeyedFile::dup(const void* buf) {
  bool yes = false;
  // current_ goes along so that a record being rewritten does not count as its own duplicate; with
  // none current it is 0, which is no record's number.
  done(store_ ? store_->dup(buf, current_, yes) : err::FileNotOpen);
  return yes;
}

int64_t KeyedFile::records() {
  int64_t n = 0;
  done(store_ ? store_->count(n) : err::FileNotOpen);
  return n;
}

void KeyedFile::clear(const FileDecl& d, void* buf, Fill how) {
  auto* p = static_cast<unsigned char*>(buf);
  std::memset(p,
              how == Fill::Blank ? ' '
              : how == Fill::Low ? 0x00
                                 : 0xFF,
              static_cast<std::size_t>(d.reclen));
  for (const KeyDecl& k : d.keys) {
    // A number key that would reach past the record is skipped, so nothing is written outside it:
    // a Long at offset 10 of a 12-byte record would need bytes 10 to 13.
    if (!is_number_type(k.type) || k.offset < 0 || k.offset + number_width(k.type) > d.reclen) continue;
    unsigned char* q = p + k.offset;
    switch (k.type) {
    case FieldType::Long: {
      // The byte fill alone would not do for signed numbers: four 0x00 bytes are 0, not the
      // lowest, and four 0xFF bytes are -1, not the highest.
      int32_t v = how == Fill::Blank ? 0
                  : how == Fill::Low ? std::numeric_limits<int32_t>::min()
                                     : std::numeric_limits<int32_t>::max();
      std::memcpy(q, &v, sizeof v);
      break;
    }
    case FieldType::Short: {
      int16_t v = how == Fill::Blank ? 0
                  : how == Fill::Low ? std::numeric_limits<int16_t>::min()
                                     : std::numeric_limits<int16_t>::max();
      std::memcpy(q, &v, sizeof v);
      break;
    }
    // Byte keys are unsigned, so their lowest is 0 and their highest 255.
    case FieldType::Byte: *q = how == Fill::High ? 0xFF : 0x00; break;
    case FieldType::String: break;
    }
  }
}

// ---- what every file shares

FileService::FileService(ErrorState& err, std::string dir, std::string database)
    : err_(err), dir_(std::move(dir)), database_(std::move(database)) {
  // Set before the engine is made, which is handed settings_. The pointer aims at a member of this
  // object, so the service must stay where it is.
  settings_.clock = &system_clock_;
  engine_ = database_.empty() ? make_sqlite_engine(dir_, settings_) : make_pg_engine(database_, settings_);
}

FileService::~FileService() {
  // An unfinished change is undone; files still open are closed first, so
  // that they may outlive the service.
  while (engine_->in_transaction())
    engine_->rollback();
  // A copy, because close() erases the file from open_files_, which would upset a loop over the
  // set itself.
  auto files = open_files_;
  for (KeyedFile* f : files)
    f->close();
}

// Each result replaces the one before, success included, so a caller must test err() before its
// next operation.
void FileService::done(int code) {
  std::string detail = engine_->take_detail();
  if (code)
    err_.set(code, std::move(detail));
  else
    err_.clear();
}

std::string FileService::path(const std::string& name) const {
  if (dir_.empty()) return name;
  // A directory given as data or as data/ both make data/A.DAT of A.DAT.
  return dir_.back() == '/' ? dir_ + name : dir_ + "/" + name;
}

bool FileService::wait_turn(int64_t since) {
  return wait_for_holder(settings_, seconds_now(settings_) - since) == err::None;
}

void FileService::wait_over() {
  if (settings_.waiter) settings_.waiter->over();
}

void FileService::connect() { done(engine_->connect()); }
std::string FileService::anchor_name() const { return engine_->anchor_name(); }
void FileService::prepare() { done(engine_->prepare()); }
void FileService::set_owner_password(std::string pw, OwnerSecret made) {
  engine_->owner_keys().set_password(std::move(pw), made);
}
void FileService::key_new_files_as(FileService& from) {
  engine_->owner_keys().take_known(from.engine_->owner_keys());
}
void FileService::set_write_fault(WriteFault f) { engine_->set_write_fault(f); }
void FileService::begin() { done(engine_->begin()); }
void FileService::commit() { done(engine_->commit()); }
void FileService::rollback() { done(engine_->rollback()); }

FileChange::FileChange(FileService& files, std::initializer_list<KeyedFile*> let_go)
    : files_(files), let_go_(let_go) {
  files_.begin();
  // After a failed begin() commit() and undo() do nothing, and the error state keeps that failure.
  open_ = !files_.err().failed();
}

void FileChange::commit() {
  if (!open_) return;
  // Cleared before the commit, so that the destructor does not roll back after it, which could
  // undo an enclosing change.
  open_ = false;
  files_.commit();
}

void FileChange::undo() {
  if (!open_) return;
  open_ = false;
  // Copied, not referred to: rollback() and each release() overwrite the service's error state,
  // and the failure that led here must outlast them. The files in let_go must still exist at this
  // point.
  const ErrorState failure = files_.err();
  files_.rollback();
  for (KeyedFile* f : let_go_)
    f->release();
  files_.err() = failure;
}

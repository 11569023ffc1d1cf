// Where the import keeps the recipients of good rows between its two
// passes: staged in the recipient file's store where it can stage them,
// otherwise in a temporary file of this station's own. Both hold card
// numbers, so every buffer is wiped once used.
#pragma once
#include "data/files.h"
#include "platform/base/errors.h"
#include "platform/base/temp_file.h"
#include "platform/secrets/cipher.h"
#include "transfer/messages.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace import_aside {
using transfer_text::shown;

constexpr int kRun = 512;          // recipients added in one go
constexpr int kSpoolRun = 8192;    // the same, read back from the spool
constexpr int kStageRun = 4096;    // recipients staged in one go
constexpr size_t kStageQueued = 2; // runs waiting to be staged at most

// The recipients of the good rows between the two passes, in a temporary
// file of this station's own (no name on disk, for its owner only). They
// hold card numbers: before the file is closed, however the import ends, it
// is overwritten with zeros down to the disk.
class Spool {
public:
  Spool() : file_("tagomatic-import-", ".tmp") { buf_.reserve(kBuffer); }
  ~Spool() { wipe(); }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // 0, or the error code of the first failure to keep or read back a recipient.
  int fault() const { return file_.is_open() ? fault_ : file_.error(); }

  void add(const RecRecord& r) {
    const char* p = reinterpret_cast<const char*>(&r);
    buf_.insert(buf_.end(), p, p + sizeof r);
    ++count_;
    if (buf_.size() >= kBuffer) flush();
  }
  int64_t count() const { return count_; }

  // The recipients kept, from the first, up to `max` of them into `out`:
  // how many (0 at the end or on a failure).
  int read(RecRecord* out, int max) {
    flush();
    const int64_t left = size_ - read_at_;
    const size_t want = size_t(std::min<int64_t>(left, int64_t(max) * int64_t(sizeof(RecRecord))));
    size_t got = 0;
    while (!fault() && got < want) {
      const ssize_t n =
          ::pread(file_.fd(), reinterpret_cast<char*>(out) + got, want - got, read_at_ + off_t(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        fault_ = err::of_errno(n < 0 ? errno : EIO);
      else
        got += size_t(n);
    }
    if (fault()) return 0;
    read_at_ += int64_t(got);
    return int(got / sizeof(RecRecord));
  }

private:
  static constexpr size_t kBuffer = size_t(kRun) * sizeof(RecRecord);

  void flush() {
    if (buf_.empty()) return;
    if (!fault()) {
      if (const int c = file_.write(std::string_view(buf_.data(), buf_.size())))
        fault_ = c;
      else
        size_ += int64_t(buf_.size());
    }
    cipher::wipe(buf_.data(), buf_.size());
    buf_.clear();
  }

  void wipe() {
    cipher::wipe(buf_.data(), buf_.capacity());
    if (!file_.is_open() || size_ == 0) return;
    const std::vector<char> zeros(kBuffer, 0);
    for (int64_t at = 0; at < size_;) {
      const size_t n = size_t(std::min<int64_t>(size_ - at, int64_t(zeros.size())));
      const ssize_t w = ::pwrite(file_.fd(), zeros.data(), n, at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      at += w;
    }
    ::fdatasync(file_.fd());
  }

  TempFile file_;
  std::vector<char> buf_;
  int64_t count_ = 0, size_ = 0, read_at_ = 0;
  int fault_ = 0;
};

inline std::string spool_failure(int code) {
  return "the checked recipients cannot be kept in a temporary file in " +
         shown(temp_dir(), std::string::npos) + " (" + std::string(err::text(code)) + ")";
}
// Where the good rows' recipients wait between the passes. Where the
// file's store stages records, they are staged in it: numbered after the
// highest recipient number as it stands now and sealed, outside the change,
// so that the change itself only moves them in. Otherwise (and for a dry
// run, none) in a spool. Staging runs on a thread of its own while the rows
// are checked, a few runs behind at most; nothing else touches the file
// until it has ended.
class Aside {
public:
  Aside(KeyedFile& file, ErrorState& err, bool dry_run) : file_(file), err_(err) {
    if (dry_run) return;
    if (!file.can_stage()) {
      spool_.emplace();
      return;
    }
    if ((first_number_ = new_recipient_number(file, err)) == 0) {
      failure_ = std::string(file.decl().name) + ": " + err.text;
      return;
    }
    run_.reserve(kStageRun);
    try {
      stager_ = std::thread([this] { stage_queued(); });
    } catch (const std::system_error&) {
      // No thread to be had: each run is staged as it fills.
    }
  }
  ~Aside() {
    stop_stager(false);
    wipe(run_);
    if (staging()) {
      const ErrorState why = err_;
      file_.drop_staged();
      err_ = why;
    }
  }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;

  bool staging() const { return !spool_ && first_number_ > 0; }
  // The number the staged recipients were given from.
  int32_t first_number() const { return first_number_; }

  void add(RecRecord r) {
    if (spool_) return spool_->add(r);
    if (!failure_.empty() || !staging()) return;
    r.REC_NUM = first_number_ + int32_t(count_++);
    run_.push_back(r);
    if (run_.size() == size_t(kStageRun)) flush();
  }
  // Every row is checked: what was kept aside is ready, or the reason it is not.
  std::string finish(int64_t rows) {
    if (spool_) {
      if (spool_->fault() || spool_->count() != rows)
        failure_ = spool_failure(spool_->fault() ? spool_->fault() : err::IoError);
      return failure_;
    }
    if (failure_.empty()) {
      flush();
      stop_stager(true);
      failure_ = stage_failure_;
    }
    if (failure_.empty()) {
      file_.staged();
      if (err_.failed()) failure_ = std::string(file_.decl().name) + ": " + err_.text;
    }
    if (failure_.empty() && count_ != rows) failure_ = spool_failure(err::IoError);
    return failure_;
  }
  // The recipients kept aside, from the first, up to `max` into `out`: how
  // many (0 at the end or on a failure, which failure() then tells).
  int read(RecRecord* out, int max) {
    if (spool_) {
      const int n = spool_->read(out, max);
      if (spool_->fault()) failure_ = spool_failure(spool_->fault());
      return n;
    }
    const int n = file_.read_staged(out, max);
    if (err_.failed()) failure_ = std::string(file_.decl().name) + ": " + err_.text;
    return n;
  }
  const std::string& failure() const { return failure_; }
  // Nothing kept aside will be stored: the stager stops at once.
  void abandon() { stop_stager(false); }

private:
  static void wipe(std::vector<RecRecord>& run) {
    cipher::wipe(run.data(), run.capacity() * sizeof(RecRecord));
    run.clear();
  }

  // A full run to the stager, waiting while it has enough queued.
  void flush() {
    if (run_.empty()) return;
    if (!stager_.joinable()) return stage(run_);
    std::vector<RecRecord> next;
    next.reserve(kStageRun);
    {
      std::unique_lock lock(mutex_);
      moved_.wait(lock, [&] { return queued_.size() < kStageQueued; });
      queued_.push_back(std::move(run_));
    }
    moved_.notify_all();
    run_ = std::move(next);
  }

  // The stager's thread: the runs in the order they came, until told to stop.
  void stage_queued() {
    for (;;) {
      std::vector<RecRecord> run;
      {
        std::unique_lock lock(mutex_);
        moved_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
        if (queued_.empty()) return;
        run = std::move(queued_.front());
        queued_.pop_front();
      }
      moved_.notify_all();
      stage(run);
    }
  }

  // Once the stager has staged what is queued (`rest`) or thrown it away.
  void stop_stager(bool rest) {
    if (!stager_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (!rest)
        for (std::vector<RecRecord>& run : queued_)
          wipe(run);
      if (!rest) queued_.clear();
    }
    moved_.notify_all();
    stager_.join();
  }

  // One run into the file's stage, on the stager's thread while it runs.
  void stage(std::vector<RecRecord>& run) {
    if (stage_failure_.empty()) {
      file_.stage(run.data(), int(run.size()));
      if (err_.failed()) stage_failure_ = std::string(file_.decl().name) + ": " + err_.text;
    }
    wipe(run);
  }

  KeyedFile& file_;
  ErrorState& err_;
  std::optional<Spool> spool_;
  int32_t first_number_ = 0;
  int64_t count_ = 0;
  std::vector<RecRecord> run_;
  std::string failure_;
  // The stager and what it is given; stage_failure_ is its own until it ends.
  std::thread stager_;
  std::mutex mutex_;
  std::condition_variable moved_;
  std::deque<std::vector<RecRecord>> queued_;
  bool stopping_ = false;
  std::string stage_failure_;
};
} // namespace import_aside

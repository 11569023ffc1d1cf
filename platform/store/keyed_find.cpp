// Find: a look through every record of a file for the first one, in a key's
// order from a given place, that a test accepts. The images are read in
// record-number order, a block at a time (which reads the file straight
// through, far faster than in key order); in a file of more than a block,
// threads open the records of the blocks read while the next ones are read,
// each into a buffer of its own that is wiped once the test has seen it.
// Of the records accepted only the key value and the record number are
// kept, to tell which comes first in the key's order.
#include "platform/secrets/cipher.h"
#include "platform/store/key_values.h"
#include "platform/store/keyed_file.h"
#include "platform/store/store.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 2048;         // images read by one statement
constexpr unsigned kMostThreads = 8; // threads that open records at once

// A block of images as read: their record numbers and their bytes, end to
// end, so that reading a block makes no allocation once the first is read.
struct Block {
  std::vector<int64_t> recnos;
  std::vector<std::size_t> ends; // where each image's bytes end
  std::string bytes;
  void clear() {
    recnos.clear();
    ends.clear();
    bytes.clear();
  }
  std::size_t size() const { return recnos.size(); }
  std::string_view image(std::size_t i) const {
    const std::size_t from = i ? ends[i - 1] : 0;
    return std::string_view(bytes).substr(from, ends[i] - from);
  }
};

// Does (a, an) come before (b, bn) in a key's order? Values compare as the
// stores' key columns do: numbers by value, folded bytes as unsigned bytes.
bool before(const keyval::Value& a, int64_t an, const keyval::Value& b, int64_t bn) {
  if (a.number) {
    if (a.n != b.n) return a.n < b.n;
  } else if (const int c = a.bytes.compare(b.bytes); c != 0) {
    return c < 0;
  }
  return an < bn;
}

// The first accepted record of one part of the order.
struct First {
  bool found = false;
  keyval::Value value;
  int64_t recno = 0;
  void offer(const keyval::Value& v, int64_t n) {
    if (found && !before(v, n, value, recno)) return;
    found = true;
    value = v;
    recno = n;
  }
};

// What one thread finds in its share of a block: the first accepted record
// at or after the place, the first before it, and the damaged records.
struct Share {
  First ahead, behind;
  std::vector<int64_t> damaged;
  void merge(const Share& o) {
    if (o.ahead.found) ahead.offer(o.ahead.value, o.ahead.recno);
    if (o.behind.found) behind.offer(o.behind.value, o.behind.recno);
    damaged.insert(damaged.end(), o.damaged.begin(), o.damaged.end());
  }
};

struct Look {
  const RecordStore& store;
  const FileDecl& decl;
  const KeyDecl& key;
  const keyval::Value& from;
  int64_t from_recno;
  const KeyedFile::RecordTest& test;

  // Opens images first .. end of a block for the test.
  void open(const Block& b, std::size_t first, std::size_t end, Share& out) const {
    std::vector<unsigned char> rec(static_cast<std::size_t>(decl.reclen));
    for (std::size_t i = first; i < end; ++i) {
      const int64_t recno = b.recnos[i];
      if (!store.open_image(b.image(i), recno, rec.data())) {
        out.damaged.push_back(recno);
        continue;
      }
      if (test(rec.data())) {
        const keyval::Value v = keyval::of(key, rec.data());
        if (!(key.omit_blank && keyval::is_blank(v)))
          (before(v, recno, from, from_recno) ? out.behind : out.ahead).offer(v, recno);
      }
      cipher::wipe(rec.data(), rec.size());
    }
  }
};

// Threads that open the records of the blocks handed to them, each block
// by whichever thread is free, while the caller reads on; once it has read
// the last block the caller opens records too. They live for one find.
class Openers {
public:
  Openers(const Look& look, unsigned threads) : look_(look), shares_(threads + 1) {
    for (unsigned t = 0; t < threads; ++t)
      threads_.emplace_back([this, t] { work(shares_[t + 1]); });
  }
  ~Openers() { finish(); }
  Openers(const Openers&) = delete;
  Openers& operator=(const Openers&) = delete;

  // A block to open; waits while the threads are well behind (so that a
  // file is never read whole into memory).
  void hand(Block b) {
    {
      std::unique_lock<std::mutex> lock(m_);
      room_.wait(lock, [this] { return queue_.size() < 2 * threads_.size(); });
      queue_.push_back(std::move(b));
    }
    ready_.notify_one();
  }
  // A block to read into: one the threads are done with (its memory kept,
  // so that a find does not map and fault in fresh pages block after
  // block), else a new one.
  Block spare() {
    std::lock_guard<std::mutex> lock(m_);
    if (spare_.empty()) return Block{};
    Block b = std::move(spare_.back());
    spare_.pop_back();
    return b;
  }
  // No more blocks: open what is left, wait for the threads; what they
  // found goes into `out`.
  void finish(Share* out = nullptr) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (closed_) return;
      closed_ = true;
    }
    ready_.notify_all();
    work(shares_[0]);
    for (std::thread& t : threads_)
      t.join();
    if (out)
      for (const Share& s : shares_)
        out->merge(s);
  }

private:
  void work(Share& out) {
    for (;;) {
      Block b;
      {
        std::unique_lock<std::mutex> lock(m_);
        ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return;
        b = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      look_.open(b, 0, b.size(), out);
      b.clear();
      std::lock_guard<std::mutex> lock(m_);
      spare_.push_back(std::move(b));
    }
  }

  const Look& look_;
  std::vector<Share> shares_; // the caller's first, then one a thread
  std::mutex m_;
  std::condition_variable ready_, room_;
  std::deque<Block> queue_;
  std::vector<Block> spare_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

} // namespace

void KeyedFile::find(int key, const void* from, int32_t from_recno, const RecordTest& test, void* buf) {
  if (!store_) return done(err::FileNotOpen);
  if (key < 0 || key >= static_cast<int>(decl_.keys.size())) return done(err::EntryNotFound);
  const KeyDecl& k = decl_.keys[static_cast<std::size_t>(key)];
  const keyval::Value place = keyval::of(k, from);
  const Look look{*store_, decl_, k, place, from_recno, test};
  auto read = [this](int64_t after, Block& into) {
    into.clear();
    return store_->images(after, kBlock, [&into](int64_t recno, std::string_view image) {
      into.recnos.push_back(recno);
      into.bytes.append(image);
      into.ends.push_back(into.bytes.size());
    });
  };
  Share found;
  Block block;
  int c = read(0, block);
  if (c == err::None && block.size() == static_cast<std::size_t>(kBlock)) {
    // More than a block: threads open the records as the blocks come.
    Openers openers(look, std::clamp(std::thread::hardware_concurrency(), 2u, kMostThreads) - 1);
    while (c == err::None && block.size() > 0) {
      const int64_t last = block.recnos.back();
      const bool more = block.size() == static_cast<std::size_t>(kBlock);
      openers.hand(std::move(block));
      block = openers.spare();
      if (more) c = read(last, block);
    }
    openers.finish(&found);
  } else if (c == err::None) {
    look.open(block, 0, block.size(), found);
  }
  for (int64_t recno : found.damaged)
    store_->passed_over(recno);
  if (c) return done(c);
  const First& first = found.ahead.found ? found.ahead : found.behind;
  if (!first.found) return done(err::RecordNotAvailable);
  c = store_->get(static_cast<int32_t>(first.recno), buf);
  if (c == err::RecordNotFound) c = err::RecordNotAvailable; // deleted meanwhile
  if (!c) current_ = static_cast<int32_t>(first.recno);
  done(c);
}

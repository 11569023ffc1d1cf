// Holds: a row per held record in the file's holds table (station, since,
// the hash of the image held). A hold another station has kept, the record
// unchanged, for the hold time limit or longer is stale: a waiting station
// may take it over. Rewrites and deletes wait for holds as hold_get does.
#include "platform/store/sqlite_engine.h"

#include "platform/base/errors.h"

namespace sq {

int Store::held_wait(int64_t recno, int64_t since, WaitSpan& span) {
  bool there = false;
  if (int c = exists(recno, there)) return c;
  if (!there) return err::RecordNotFound;
  if (eng_.in_transaction()) return err::RecordHeld;
  span.began = true;
  return wait_for_holder(eng_.settings(), eng_.now() - since);
}

// Waits for the hold to end or grow stale (see held_wait).
template <class Bind> int Store::write_unheld(std::size_t slot, int64_t recno, Bind bind_rest) {
  int rc;
  sqlite3_stmt* w = stmt(slot, rc);
  sqlite3_stmt* unhold = w ? stmt(Unhold, rc) : nullptr;
  if (!w || !unhold) return code_of(rc);
  const std::string station = eng_.station();
  const int64_t start = eng_.now();
  WaitSpan span{eng_.settings().waiter};
  for (;;) {
    {
      Savepoint sp(eng_.db());
      int changed;
      {
        Run r(w);
        r.bind(1, recno);
        r.bind_text(3, station);
        r.bind(4, eng_.now() - eng_.settings().hold_limit);
        bind_rest(r);
        if (r.step() != SQLITE_DONE) return eng_.fail(sqlite3_extended_errcode(eng_.db()));
        changed = sqlite3_changes(eng_.db());
      }
      if (changed) {
        // The write ends any hold on the record: ours, or a stale one.
        Run u(unhold);
        u.bind(1, recno);
        if (u.step() != SQLITE_DONE) return eng_.fail(sqlite3_extended_errcode(eng_.db()));
        if ((rc = sp.release()) != SQLITE_OK) return eng_.fail(rc);
        held_.erase(recno);
        return err::None;
      }
    }
    if (int c = held_wait(recno, start, span)) return c;
  }
}

int Store::put(int32_t recno, const void* buf) {
  std::string image = encode(buf, recno);
  return write_unheld(Put, recno, [&](Run& r) {
    r.bind_blob(2, image);
    bind_keys(r, 5, buf);
  });
}

int Store::del(int32_t recno) {
  return write_unheld(Del, recno, [](Run&) {});
}

int Store::hold_get(int32_t recno, void* buf) {
  int rc;
  sqlite3_stmt* hold = stmt(Hold, rc);
  if (!hold) return code_of(rc);
  const std::string station = eng_.station();
  const int64_t start = eng_.now();
  {
    WaitSpan span{eng_.settings().waiter};
    for (;;) {
      int changed;
      {
        Run r(hold);
        r.bind(1, recno);
        r.bind_text(2, station);
        r.bind(3, eng_.now());
        r.bind(4, eng_.now() - eng_.settings().hold_limit);
        if (r.step() != SQLITE_DONE) return eng_.fail(sqlite3_extended_errcode(eng_.db()));
        changed = sqlite3_changes(eng_.db());
      }
      if (changed) break;
      if (int c = held_wait(recno, start, span)) return c;
    }
  }
  held_.insert(recno);
  // Read under the hold: nobody can change the record now.
  int c = get(recno, buf);
  if (c) {
    held_.erase(recno);
    if (sqlite3_stmt* u = stmt(Unhold, rc)) {
      Run r(u);
      r.bind(1, recno);
      r.bind_text(2, station);
      r.step();
    }
  }
  return c;
}

int Store::release() {
  if (held_.empty()) return err::None;
  int rc;
  sqlite3_stmt* u = stmt(Unhold, rc);
  if (!u) return code_of(rc);
  const std::string station = eng_.station();
  for (auto it = held_.begin(); it != held_.end();) {
    Run r(u);
    r.bind(1, *it);
    r.bind_text(2, station);
    if (r.step() != SQLITE_DONE) return eng_.fail(sqlite3_extended_errcode(eng_.db()));
    it = held_.erase(it);
  }
  return err::None;
}

int Store::held_elsewhere(int32_t recno, bool& yes) {
  yes = false;
  int rc;
  sqlite3_stmt* q = stmt(HeldBy, rc);
  if (!q) return code_of(rc);
  Run r(q);
  r.bind(1, recno);
  r.bind_text(2, eng_.station());
  while ((rc = r.step()) == SQLITE_ROW)
    if (eng_.running(r.text(0))) {
      yes = true;
      return err::None;
    }
  return rc == SQLITE_DONE ? err::None : code_of(rc);
}

} // namespace sq

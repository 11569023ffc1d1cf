// Holds: a row per held record in tagomatic.holds, stamped with the server's
// clock, so that stations whose own clocks disagree agree on a hold's age.
// A hold another station has kept, the record unchanged, past the hold time
// limit is stale: a waiting station may take it over. A wait's length is
// told by the service's clock (as the waiter sees it): a hold is stale when
// its age at the wait's start (by the server) plus the time waited passes
// the limit. Rewrites and deletes wait for holds as hold_get does.
//
// The statements of this file share their first parameters: $1 record
// number, $2 file, $3 station, $4 the server's time when the wait began
// (NULL before it), $5 seconds waited, $6 the hold time limit.
#include "platform/base/errors.h"
#include "platform/store/pg_engine.h"

#include <optional>

namespace pg {
namespace {
constexpr const char* ServerNow = "pg_catalog.date_part('epoch', pg_catalog.clock_timestamp())";
} // namespace

// Is hold `h` past the limit?
std::string Store::stale(const std::string& h, int s0) const {
  return "pg_catalog.round(COALESCE($" + std::to_string(s0) + ", " + ServerNow + ") - " + h + ".since) + $" +
         std::to_string(s0 + 1) + " > $" + std::to_string(s0 + 2);
}

// No other station holds the record (`image` its stored image), unless its
// hold is stale.
std::string Store::hold_free(const std::string& image, int recno, int file, int station, int s0) const {
  return "NOT EXISTS (SELECT 1 FROM tagomatic.holds h WHERE h.file = $" + std::to_string(file) +
         " AND h.recno = $" + std::to_string(recno) + " AND h.station <> $" + std::to_string(station) +
         " AND NOT (" + stale("h", s0) + " AND h.hash = pg_catalog.sha256(" + image + ")))";
}

std::vector<Param> Store::hold_params(int64_t recno, const std::string& station, std::optional<double> began,
                                      int64_t start) const {
  return {int8(recno),
          text(name_),
          text(station),
          began ? float8(*began) : null(Float8),
          int8(began ? eng_.now() - start : 0),
          int8(eng_.settings().hold_limit)};
}

int Store::held_wait(int64_t since, WaitSpan& span) {
  if (eng_.in_transaction()) return err::RecordHeld;
  span.began = true;
  return wait_for_holder(eng_.settings(), eng_.now() - since);
}

// Waits for the hold to end or grow stale (see held_wait).
int Store::write_unheld(bool rewrite, int64_t recno, const std::string& image, const void* buf) {
  if (int c = eng_.ready()) return c;
  eng_.wrote();
  std::string sql;
  if (rewrite) {
    std::string unique;
    for (std::size_t i = 0; i < decl_.keys.size(); ++i)
      if (decl_.keys[i].unique) {
        const std::string v = "$" + std::to_string(8 + i), k = "k" + std::to_string(i);
        unique += " AND (" + v + " IS NULL OR NOT EXISTS (SELECT 1 FROM " + table_ + " o WHERE o." + k +
                  " = " + v + " AND o.recno <> $1))";
      }
    sql = "WITH u AS (UPDATE " + table_ + " t SET image = $7" + key_set(8) + " WHERE t.recno = $1 AND " +
          hold_free("t.image", 1, 2, 3, 4) + unique + " RETURNING t.recno)";
  } else {
    // The catalog remembers the number of the highest record when it goes,
    // so that it is never given again.
    sql = "WITH u AS (DELETE FROM " + table_ + " t WHERE t.recno = $1 AND " +
          hold_free("t.image", 1, 2, 3, 4) +
          " RETURNING t.recno), c AS (UPDATE tagomatic.files f SET last_recno = u.recno FROM u WHERE f.name "
          "= $2 "
          "AND f.last_recno < u.recno AND NOT EXISTS (SELECT 1 FROM " +
          table_ + " o WHERE o.recno > u.recno))";
  }
  // The write ends any hold on the record: ours, or a stale one.
  sql += ", d AS (DELETE FROM tagomatic.holds h USING u WHERE h.file = $2 AND h.recno = u.recno) "
         "SELECT count(*) FROM u";
  const std::string why = "SELECT t.recno IS NOT NULL, t.recno IS NOT NULL AND NOT " +
                          hold_free("t.image", 1, 2, 3, 4) + ", " + ServerNow +
                          " FROM (SELECT 1) one LEFT JOIN " + table_ + " t ON t.recno = $1";
  const std::string station = eng_.station();
  const int64_t start = eng_.now();
  std::optional<double> began;
  int misses = 0;
  WaitSpan span{eng_.settings().waiter};
  for (;;) {
    std::vector<Param> p = hold_params(recno, station, began, start);
    std::vector<Param> base = p;
    if (rewrite) {
      p.push_back(bytea(image));
      for (std::size_t i = 0; i < decl_.keys.size(); ++i)
        p.push_back(key_param(i, buf));
    }
    Result r;
    if (!eng_.run(sql, p, r)) return eng_.failed();
    if (r.i64(0, 0) > 0) {
      held_.erase(recno);
      return err::None;
    }
    if (!eng_.run(why, base, r)) return eng_.failed();
    if (!r.i64(0, 0)) return err::RecordNotFound;
    if (!r.i64(0, 1)) {
      // Not held: a unique key clash, or a hold let go just now.
      if (++misses < 2) continue;
      return rewrite ? err::DuplicateKey : err::InvalidDataFile;
    }
    if (!began) began = r.f64(0, 2);
    if (int c = held_wait(start, span)) return c;
  }
}

int Store::put(int32_t recno, const void* buf) { return write_unheld(true, recno, encode(buf, recno), buf); }

int Store::del(int32_t recno) { return write_unheld(false, recno, {}, nullptr); }

// Inside a change a lock is looked at once: a record that another station's
// change keeps is waited for outside the change, as its hold is.
int Store::hold_get(int32_t recno, void* buf) {
  if (int c = eng_.ready()) return c;
  if (!eng_.in_transaction()) return take_hold(recno, buf);
  if (int c = eng_.look_once(true)) return c;
  const int c = take_hold(recno, buf);
  const int after = eng_.look_once(false);
  return c ? c : after;
}

int Store::take_hold(int32_t recno, void* buf) {
  const std::string hold =
      "INSERT INTO tagomatic.holds AS h (file, recno, station, backend, since, hash) SELECT $2, t.recno, $3, "
      "$7, " +
      std::string(ServerNow) + ", pg_catalog.sha256(t.image) FROM " + table_ +
      " t WHERE t.recno = $1 ON CONFLICT (file, recno) DO UPDATE SET station = excluded.station, backend = "
      "excluded.backend, since = excluded.since, hash = excluded.hash WHERE h.station = excluded.station OR "
      "(" +
      stale("h", 4) + " AND h.hash = excluded.hash) RETURNING 1";
  const std::string why = "SELECT t.recno IS NOT NULL, " + std::string(ServerNow) +
                          " FROM (SELECT 1) one LEFT JOIN " + table_ + " t ON t.recno = $1";
  const std::string station = eng_.station();
  const int64_t start = eng_.now();
  {
    std::optional<double> began;
    WaitSpan span{eng_.settings().waiter};
    for (;;) {
      std::vector<Param> p = hold_params(recno, station, began, start);
      p.push_back(int4(eng_.backend()));
      Result r;
      if (!eng_.run(hold, p, r)) return eng_.failed();
      if (r.rows() > 0) break;
      if (!eng_.run(why, {int8(recno)}, r)) return eng_.failed();
      if (!r.i64(0, 0)) return err::RecordNotFound;
      if (!began) began = r.f64(0, 1);
      if (int c = held_wait(start, span)) return c;
    }
  }
  held_.insert(recno);
  // Read under the hold; inside a change, under the record's row lock too,
  // so that what another station's change committed meanwhile is seen.
  Result r;
  int c = err::None;
  if (!eng_.run("SELECT image FROM " + table_ + " WHERE recno = $1" +
                    (eng_.in_transaction() ? " FOR UPDATE" : ""),
                {int8(recno)}, r))
    c = eng_.failed();
  else if (r.rows() == 0)
    c = err::RecordNotFound;
  else if (!decode(r.bytes(0, 0), recno, buf))
    c = err::InvalidDataFile;
  if (c && !eng_.in_transaction() &&
      eng_.run("DELETE FROM tagomatic.holds WHERE file = $1 AND recno = $2 AND station = $3",
               {text(name_), int8(recno), text(station)}))
    held_.erase(recno);
  return c;
}

int Store::release() {
  if (held_.empty()) return err::None;
  if (int c = eng_.ready()) return c;
  const std::string station = eng_.station();
  for (auto it = held_.begin(); it != held_.end();) {
    if (!eng_.run("DELETE FROM tagomatic.holds WHERE file = $1 AND recno = $2 AND station = $3",
                  {text(name_), int8(*it), text(station)}))
      return eng_.failed();
    it = held_.erase(it);
  }
  return err::None;
}

// Counts a hold only while the connection that took it lasts: a station that
// ended, however, is not counted.
int Store::held_elsewhere(int32_t recno, bool& yes) {
  yes = false;
  if (int c = eng_.ready()) return c;
  Result r;
  if (!eng_.run(
          "SELECT EXISTS (SELECT 1 FROM tagomatic.holds h WHERE h.file = $1 AND h.recno = $2 AND h.station "
          "<> $3 AND h.backend IN (SELECT a.pid FROM pg_catalog.pg_stat_activity a))",
          {text(name_), int8(recno), text(eng_.station())}, r))
    return eng_.failed();
  yes = r.i64(0, 0) != 0;
  return err::None;
}

} // namespace pg

#include "platform/store/pg_conn.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <utility>

namespace pg {
namespace {

// Session settings of every connection: names are looked up in the system
// catalog only (ours are always written with their schema), a lock is
// waited for one look at a time, and no notice reaches the terminal.
std::string session_sql() {
  return std::string("SET search_path = pg_catalog, pg_temp; SET lock_timeout = '") + LockLook +
         "'; SET client_min_messages = error";
}

void ignore_notice(void*, const char*) {}

std::string be(uint64_t v, int bytes) {
  std::string s(static_cast<std::size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  return s;
}

uint64_t from_be(std::string_view s) {
  uint64_t v = 0;
  for (char c : s)
    v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

// The first line of a message, without libpq's severity prefix.
std::string first_line(const char* m) {
  std::string s = m ? m : "";
  for (const char* p : {"FATAL:  ", "ERROR:  "})
    for (std::size_t at; (at = s.find(p)) != std::string::npos;)
      s.erase(at, std::strlen(p));
  std::size_t nl = s.find('\n');
  if (nl != std::string::npos) s.erase(nl);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r'))
    s.pop_back();
  return s;
}

// Quoted parts of a message replaced: a connection string's own text (a
// password, maybe) is never repeated.
std::string unquoted(std::string s) {
  std::string out;
  bool in = false;
  for (char c : s) {
    if (c == '"') {
      if (!in) out += "\"...\"";
      in = !in;
    } else if (!in) {
      out += c;
    }
  }
  return out;
}

bool login_refused(const std::string& m) {
  for (const char* s : {"authentication failed", "no password supplied", "password is required",
                        "pg_hba.conf rejects", "permission denied for database", "does not exist"})
    if (m.find(s) != std::string::npos) {
      // A missing database is the setting's fault, not the login's.
      if (std::strcmp(s, "does not exist") == 0 && m.find("role ") == std::string::npos) continue;
      return true;
    }
  return false;
}

} // namespace

Param int8(int64_t v) { return {Int8, be(static_cast<uint64_t>(v), 8), false}; }
Param int4(int32_t v) { return {Int4, be(static_cast<uint32_t>(v), 4), false}; }
Param float8(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return {Float8, be(u, 8), false};
}
Param bytea(std::string_view b) { return {Bytea, std::string(b), false}; }
Param text(std::string_view t) { return {Text, std::string(t), false}; }
Param null(Oid type) { return {type, {}, true}; }

int64_t Result::i64(int row, int col) const {
  std::string_view b = bytes(row, col);
  switch (b.size()) {
  case 1: return static_cast<unsigned char>(b[0]);
  case 2: return static_cast<int16_t>(from_be(b));
  case 4: return static_cast<int32_t>(from_be(b));
  case 8: return static_cast<int64_t>(from_be(b));
  default: return 0;
  }
}

double Result::f64(int row, int col) const {
  std::string_view b = bytes(row, col);
  if (b.size() != 8) return 0;
  uint64_t u = from_be(b);
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// ---- the connection

void Conn::drop() {
  if (c_) pq().PQfinish(c_);
  c_ = nullptr;
  prepared_.clear();
}

bool Conn::reach() {
  if (c_ && pq().PQstatus(c_) == CONNECTION_OK) {
    // Between our statements the server says nothing, unless it is saying
    // goodbye before it closes (a restart, an administrator's command): then
    // this connection is done for, though libpq has not seen it yet.
    char b;
    ssize_t n = ::recv(pq().PQsocket(c_), &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  }
  drop();

  failure_ = {};
  if (std::string why = conninfo_problem(conninfo_); !why.empty()) {
    failure_.message = why;
    failure_.lost = true;
    return false;
  }
  // Our defaults come first: whatever the string says overrides them.
  const char* keys[] = {"connect_timeout",
                        "keepalives_idle",
                        "keepalives_interval",
                        "keepalives_count",
                        "fallback_application_name",
                        "dbname",
                        nullptr};
  const char* values[] = {"10", "30", "10", "3", "tagomatic", conninfo_.c_str(), nullptr};
  c_ = pq().PQconnectdbParams(keys, values, 1);
  if (!c_) {
    failure_.message = "out of memory";
    failure_.lost = true;
    return false;
  }
  pq().PQsetNoticeProcessor(c_, ignore_notice, nullptr);
  if (pq().PQstatus(c_) != CONNECTION_OK) {
    failure_.message = first_line(pq().PQerrorMessage(c_));
    // "connection to server on socket ... failed: why": we name the database
    // and where it is ourselves.
    const std::size_t failed_at = failure_.message.find(" failed: ");
    if (failure_.message.compare(0, 21, "connection to server ") == 0 && failed_at != std::string::npos)
      failure_.message.erase(0, failed_at + 9);
    failure_.login = login_refused(failure_.message);
    failure_.lost = true;
    describe(); // what libpq made of the string, for the message
    pq().PQfinish(c_);
    c_ = nullptr;
    return false;
  }
  ++generation_;
  describe();
  if (!exec(session_sql())) {
    drop();
    return false;
  }
  return true;
}

void Conn::failed(const PGresult* r) {
  failure_ = {};
  const char* state = r ? pq().PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = r ? pq().PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  failure_.sqlstate = state ? state : "";
  failure_.message =
      primary ? first_line(primary) : first_line(c_ ? pq().PQerrorMessage(c_) : "no connection");
  failure_.lost = !c_ || pq().PQstatus(c_) != CONNECTION_OK || failure_.sqlstate.compare(0, 2, "08") == 0 ||
                  failure_.sqlstate.compare(0, 3, "57P") == 0;
  if (failure_.lost) {
    // What libpq says of the connection tells more than "no connection".
    if (failure_.sqlstate.empty() && c_) failure_.message = first_line(pq().PQerrorMessage(c_));
    drop();
  }
}

bool Conn::run(const std::string& sql, const std::vector<Param>& params, Result& out) {
  out.reset(nullptr);
  if (!c_) {
    failed(nullptr);
    return false;
  }
  auto it = prepared_.find(sql);
  if (it == prepared_.end()) {
    std::string name = "s" + std::to_string(prepared_.size() + 1);
    std::vector<Oid> types;
    for (const Param& p : params)
      types.push_back(p.type);
    PGresult* r = pq().PQprepare(c_, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data());
    const bool ok = r && pq().PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) {
      failed(r);
      pq().PQclear(r);
      return false;
    }
    pq().PQclear(r);
    it = prepared_.emplace(sql, std::move(name)).first;
  }
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const Param& p : params) {
    values.push_back(p.null ? nullptr : p.bytes.data());
    lengths.push_back(static_cast<int>(p.bytes.size()));
    formats.push_back(1);
  }
  PGresult* r = pq().PQexecPrepared(c_, it->second.c_str(), static_cast<int>(params.size()), values.data(),
                                    lengths.data(), formats.data(), 1);
  const ExecStatusType st = r ? pq().PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
    failed(r);
    pq().PQclear(r);
    return false;
  }
  out.reset(r);
  return true;
}

bool Conn::exec(const std::string& sql) {
  if (!c_) {
    failed(nullptr);
    return false;
  }
  bool ok = true;
  if (!pq().PQsendQuery(c_, sql.c_str())) {
    failed(nullptr);
    return false;
  }
  // Several statements give several results: the first failure counts.
  while (PGresult* r = pq().PQgetResult(c_)) {
    const ExecStatusType st = pq().PQresultStatus(r);
    if (ok && st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      failed(r);
      ok = false;
    }
    pq().PQclear(r);
    if (!c_) return false;
  }
  if (ok && pq().PQstatus(c_) != CONNECTION_OK) {
    failed(nullptr);
    ok = false;
  }
  return ok;
}

bool Conn::copy_in(const std::string& sql, const std::string& data) {
  if (!copy_begin(sql)) return false;
  return copy_end(copy_send(data));
}

bool Conn::copy_begin(const std::string& sql) {
  if (!c_) {
    failed(nullptr);
    return false;
  }
  PGresult* r = pq().PQexec(c_, sql.c_str());
  if (!r || pq().PQresultStatus(r) != PGRES_COPY_IN) {
    failed(r);
    pq().PQclear(r);
    return false;
  }
  pq().PQclear(r);
  return true;
}

bool Conn::copy_send(std::string_view data) {
  return c_ && pq().PQputCopyData(c_, data.data(), static_cast<int>(data.size())) == 1;
}

bool Conn::copy_end(bool sent) {
  bool ok = c_ && pq().PQputCopyEnd(c_, sent ? nullptr : "not sent") == 1 && sent;
  // libpq's own reason when the data did not go (the connection is dropped
  // when it was lost); else the server's, should it refuse the rows.
  if (!ok) failed(nullptr);
  while (c_) {
    PGresult* e = pq().PQgetResult(c_);
    if (!e) break;
    if (ok && pq().PQresultStatus(e) != PGRES_COMMAND_OK) {
      failed(e);
      ok = false;
    }
    pq().PQclear(e);
  }
  return ok;
}

std::string Conn::describe() const {
  if (!c_) return described_.empty() ? describe_conninfo(conninfo_) : described_;
  std::string db = pq().PQdb(c_) ? pq().PQdb(c_) : "";
  std::string host = pq().PQhost(c_) ? pq().PQhost(c_) : "";
  std::string port = pq().PQport(c_) ? pq().PQport(c_) : "";
  std::string s = db.empty() ? "the database" : db;
  if (!host.empty()) s += " on " + host + (port.empty() || port == "5432" ? "" : ":" + port);
  described_ = s;
  return s;
}

// ---- connection strings

std::string conninfo_problem(const std::string& conninfo) {
  if (!pq().loaded) return pq().error;
  char* msg = nullptr;
  PQconninfoOption* o = pq().PQconninfoParse(conninfo.c_str(), &msg);
  std::string why;
  if (!o) why = msg ? "cannot read the connection string: " + unquoted(first_line(msg)) : "out of memory";
  pq().PQconninfoFree(o);
  pq().PQfreemem(msg);
  return why;
}

namespace {
std::string option(const std::string& conninfo, const char* name) {
  std::string v;
  if (!pq().loaded) return v;
  PQconninfoOption* o = pq().PQconninfoParse(conninfo.c_str(), nullptr);
  for (PQconninfoOption* p = o; p && p->keyword; ++p)
    if (std::strcmp(p->keyword, name) == 0 && p->val) v = p->val;
  pq().PQconninfoFree(o);
  return v;
}
} // namespace

bool conninfo_has_password(const std::string& conninfo) { return !option(conninfo, "password").empty(); }

std::string describe_conninfo(const std::string& conninfo) {
  // A plain name is a database name; a service names a group of settings.
  const bool plain = conninfo.find('=') == std::string::npos && conninfo.find("://") == std::string::npos;
  std::string db = plain ? conninfo : option(conninfo, "dbname");
  std::string host = plain ? "" : option(conninfo, "host");
  std::string service = plain ? "" : option(conninfo, "service");
  std::string s = db.empty() ? (service.empty() ? "the database" : "service " + service) : db;
  if (!host.empty()) s += " on " + host;
  return s;
}

std::string ident(std::string_view name) {
  std::string s = "\"";
  for (char c : name) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

// ---- binary COPY

CopyRows::CopyRows() {
  data_.assign("PGCOPY\n\377\r\n\0", 11);
  data_ += be(0, 4); // flags
  data_ += be(0, 4); // header extension
}

CopyRows CopyRows::part() {
  CopyRows p;
  p.data_.clear();
  return p;
}

std::string CopyRows::take() { return std::exchange(data_, {}); }

void CopyRows::row(int fields) { data_ += be(static_cast<uint64_t>(fields), 2); }

void CopyRows::field(const Param& p) {
  if (p.null) {
    data_ += be(0xFFFFFFFFu, 4);
    return;
  }
  data_ += be(p.bytes.size(), 4);
  data_ += p.bytes;
}

std::string CopyRows::finish() {
  data_ += be(0xFFFF, 2);
  return std::move(data_);
}

} // namespace pg

// The recipient import as a user runs it: `tagomatic import recipients
// FILE.csv`, the whole process, on a desk set up by tagomatic-setup (its
// generated owner password), 100,000 and 500,000 rows into an empty address
// book. Beside it in the same rounds, the same CSV into a plain table:
// `sqlite3 .import`, and on PostgreSQL psql's \copy (COPY, its fast path).
// What each wrote: on SQLite the kernel's counts for the process (bytes
// handed to write calls, bytes sent to the storage layer, write calls), on
// PostgreSQL the write-ahead log the server wrote; each against the size of
// what it stored. Then one more import of the first size with another station
// saving a changed recipient beside it: its longest wait. Last,
// a file with a 2 GB line (sparse, so it takes no disk) streamed through the
// check, with the peak memory it took.
// PostgreSQL runs on a private durable server of the tests' kind (commits
// wait for the disk), a new database each round.
// TAGOMATIC_BENCH_RUNS rounds (3 on SQLite, 1 on PostgreSQL unless set).
// Arguments: [sqlite|postgresql] [rows...]; a store named runs that store
// only, without the 2 GB line.
#include "data/files.h"
#include "fixtures/pg_server.h"
#include "measure.h"
#include "platform/base/clock.h"
#include "platform/platform.h"
#include "platform/terminal/script_console.h"
#include "platform/text/csv.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "station.h"
#include "words.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
using namespace bench;

void write_csv(const std::string& path, int rows) {
  std::ofstream out(path, std::ios::binary);
  out << csv::row({"R_NAME", "R_PHONE", "R_COMPANY", "R_DEPT", "R_STREET", "R_CITY", "R_COUNTRY", "R_STATE",
                   "R_ZIP", "PAYMENT", "PAYMENT_LINE", "INTERNAL_BIL", "SERVICES", "DELIVERY",
                   "LOG_AIRBILLS"});
  uint32_t seed = 7;
  for (int i = 0; i < rows; ++i)
    out << csv::row({word(seed, 6) + " " + word(seed, 8), std::to_string(3125550000 + i),
                     word(seed, 10) + ", Inc", "Rcv",
                     std::to_string(i % 9000 + 1) + " " + word(seed, 9) + " St", "Chicago", "USA", "il",
                     std::to_string(606010000 + i), "Third party", "ACCT-" + std::to_string(i),
                     "REF " + word(seed, 5), "Priority Letter", i % 2 ? "Yes" : "None", "Yes"});
}

std::string thousands(int64_t n) { return pic::trim(pic::number(n, 20, true)); }

// Another station while the import runs: it saves a changed recipient (read
// under a hold, rewritten, as the recipient form does) every 0.1 s. (Saved
// back to back, thousands of versions of the one record pile up on
// PostgreSQL while the import's change is open, and both crawl: not a desk's
// load.)
void save_recipient(const std::string& dir, const std::string& url, const Station::Work& work) {
  ScriptConsole con;
  SystemClock clk;
  Platform pf(con, clk, dir, url);
  KeyedFile fed_to(pf.files, decl::FED_TO);
  fed_to.open();
  RecRecord r;
  blank(r);
  r.REC_NUM = 1;
  pic::put(r.R_NAME, 18, "Another Station");
  fed_to.add(&r);
  const int32_t recno = fed_to.recno();
  if (!work.opened(!pf.err.failed())) return;
  work.every_tenth([&](int i) {
    fed_to.hold_get(recno, &r);
    if (!pf.err.failed()) {
      pic::put(r.R_PHONE, 14, std::to_string(i));
      fed_to.put(&r);
    }
    const bool failed = pf.err.failed();
    if (failed) fed_to.release();
    return failed;
  });
}

// The figures of one store and one size, over the rounds.
struct Figures {
  Range ours, peer, ours_wchar, peer_wchar, ours_written, peer_written, ours_calls, peer_calls, ours_size,
      peer_size, ours_kb, check, other_longest, ours_cancelled, peer_cancelled;
  int other_saves = 0, other_slow = 0, other_failed = 0;
  double beside_stopped = 0; // the import beside it did not end: stopped after this many seconds

  void other(const Station::Result& r) {
    other_saves += r.changes;
    other_slow += r.slow;
    other_failed += r.failed;
    other_longest.add(r.longest);
  }
};

std::string sized(const Range& bytes) { return bytes.show(1e-6, 1); }
void print(const char* store, const char* peer_name, int rows, const Figures& f, bool kernel) {
  std::printf("%-36s %-26s %-26s %s\n", "", "tagomatic import", peer_name, "ratio");
  auto line = [](const std::string& what, const std::string& a, const std::string& b, const std::string& r) {
    std::printf("%-36s %-26s %-26s %s\n", what.c_str(), a.c_str(), b.c_str(), r.c_str());
  };
  line("time (s)", f.ours.show(), f.peer.show(), ratio(f.ours, f.peer));
  Range per_k, peer_per_k;
  for (double s : f.ours.v)
    per_k.add(s * 1000 / (rows / 1000.0));
  for (double s : f.peer.v)
    peer_per_k.add(s * 1000 / (rows / 1000.0));
  line("  ms per 1,000 rows", per_k.show(1, 1), peer_per_k.show(1, 1), "");
  if (kernel) {
    line("bytes to write calls (MB)", sized(f.ours_wchar), sized(f.peer_wchar),
         ratio(f.ours_wchar, f.peer_wchar));
    line("bytes to the storage layer (MB)", sized(f.ours_written), sized(f.peer_written),
         ratio(f.ours_written, f.peer_written));
    line("  of those, dropped unwritten (MB)", sized(f.ours_cancelled), sized(f.peer_cancelled), "");
    line("write calls", f.ours_calls.show(1, 0), f.peer_calls.show(1, 0), ratio(f.ours_calls, f.peer_calls));
    line("stored file (MB)", sized(f.ours_size), sized(f.peer_size), ratio(f.ours_size, f.peer_size));
    line("write calls' bytes / stored file", ratio(f.ours_wchar, f.ours_size),
         ratio(f.peer_wchar, f.peer_size), "");
    line("peak memory (MB)", f.ours_kb.show(1.0 / 1024, 1), "", "");
  } else {
    line("write-ahead log written (MB)", sized(f.ours_wchar), sized(f.peer_wchar),
         ratio(f.ours_wchar, f.peer_wchar));
    line("stored table with indexes (MB)", sized(f.ours_size), sized(f.peer_size),
         ratio(f.ours_size, f.peer_size));
    line("log written / stored table", ratio(f.ours_wchar, f.ours_size), ratio(f.peer_wchar, f.peer_size),
         "");
  }
  if (!f.check.empty()) line("check only, --dry-run (s)", f.check.show(), "", "");
  if (!f.other_longest.empty())
    std::printf(
        "another station beside one more import (%s): %d saves of a changed recipient, longest wait %s "
        "s, %d over 0.5 s, %d failed\n",
        store, f.other_saves, f.other_longest.show().c_str(), f.other_slow, f.other_failed);
  if (f.beside_stopped > 0)
    std::printf("  that import did not end: stopped after %.0f s (alone %.1f s)\n", f.beside_stopped,
                f.ours.median());
}

// The figures of one size on SQLite.
Figures on_sqlite(const Desk& desk, const std::string& csv, const std::string& pristine, int rounds) {
  Figures f;
  const std::string book = desk.file("FED_TO.DAT"), peer_db = desk.top.file("peer.db");
  const std::string peer_commands = desk.top.file("peer.sql");
  std::ofstream(peer_commands) << ".mode csv\n.import '" << csv << "' t\n";
  for (int round = 0; round < rounds; ++round) {
    fs::remove(peer_db);
    const Measured p = measure({{"sqlite3", peer_db}, {}, {}, peer_commands});
    f.peer.add(p.seconds);
    f.peer_wchar.add(double(p.wchar));
    f.peer_written.add(double(p.written));
    f.peer_calls.add(double(p.syscw));
    f.peer_cancelled.add(double(p.cancelled));
    f.peer_size.add(double(fs::file_size(peer_db)));

    fs::copy_file(pristine, book, fs::copy_options::overwrite_existing);
    const Measured m = measure({{kTagomatic, "-C", desk.desk, "import", "recipients", csv}});
    if (m.status != 0) {
      std::printf("tagomatic import failed (status %d)\n", m.status);
      std::exit(1);
    }
    f.ours.add(m.seconds);
    f.ours_wchar.add(double(m.wchar));
    f.ours_written.add(double(m.written));
    f.ours_calls.add(double(m.syscw));
    f.ours_cancelled.add(double(m.cancelled));
    f.ours_size.add(double(fs::file_size(book)));
    f.ours_kb.add(double(m.peak_kb));
    f.check.add(measure({{kTagomatic, "-C", desk.desk, "import", "recipients", csv, "--dry-run"}}).seconds);
  }
  return f;
}

int64_t wal_lsn(const std::string& url) {
  return std::atoll(
      pg_test::value(url, "SELECT pg_wal_lsn_diff(pg_current_wal_lsn(), '0/0')::bigint").c_str());
}

// The figures of one size on PostgreSQL, a new database each round.
Figures on_postgresql(pg_test::Server& server, const Desk& desk, const std::string& csv, int rounds) {
  Figures f;
  std::string columns;
  for (const char* c :
       {"R_NAME", "R_PHONE", "R_COMPANY", "R_DEPT", "R_STREET", "R_CITY", "R_COUNTRY", "R_STATE", "R_ZIP",
        "PAYMENT", "PAYMENT_LINE", "INTERNAL_BIL", "SERVICES", "DELIVERY", "LOG_AIRBILLS"})
    columns += std::string(columns.empty() ? "" : ", ") + c + " text";
  for (int round = 0; round < rounds; ++round) {
    const std::string url = server.new_database();
    if (!desk.setup(url)) {
      std::printf("tagomatic-setup --database failed\n");
      std::exit(1);
    }
    pg_test::exec(url, "CREATE TABLE t (" + columns + ")");
    pg_test::exec(url, "CHECKPOINT");
    int64_t wal = wal_lsn(url);
    const Measured p = measure({{"psql", url, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c",
                                 "\\copy t FROM '" + csv + "' WITH (FORMAT csv, HEADER)"}});
    if (p.status != 0) {
      std::printf("psql \\copy failed (status %d)\n", p.status);
      std::exit(1);
    }
    f.peer.add(p.seconds);
    f.peer_wchar.add(double(wal_lsn(url) - wal));
    f.peer_size.add(std::atof(pg_test::value(url, "SELECT pg_total_relation_size('t')").c_str()));

    pg_test::exec(url, "CHECKPOINT");
    wal = wal_lsn(url);
    const Measured m = measure(
        {{kTagomatic, "-C", desk.desk, "import", "recipients", csv}, {}, {"TAGOMATIC_DATABASE=" + url}});
    if (m.status != 0) {
      std::printf("tagomatic import on PostgreSQL failed (status %d)\n", m.status);
      std::exit(1);
    }
    f.ours.add(m.seconds);
    f.ours_wchar.add(double(wal_lsn(url) - wal));
    f.ours_size.add(
        std::atof(pg_test::value(url, "SELECT pg_total_relation_size('tagomatic.\"FED_TO.DAT\"')").c_str()));
    f.ours_kb.add(double(m.peak_kb));
  }
  return f;
}

// One more import (not timed) with another station saving beside it, on
// the SQLite desk (`url` empty; its book made empty first) or a new database.
// It is stopped at five times the timed rounds' median (at least a minute).
void beside_another_station(Figures& f, pg_test::Server* server, const Desk& desk, const std::string& csv,
                            const std::string& pristine) {
  std::string url;
  if (server) {
    url = server->new_database();
    if (!desk.setup(url)) return;
  } else {
    fs::copy_file(pristine, desk.file("FED_TO.DAT"), fs::copy_options::overwrite_existing);
  }
  Station station([&](const Station::Work& work) { save_recipient(desk.desk, url, work); });
  Launch l{{kTagomatic, "-C", desk.desk, "import", "recipients", csv}};
  if (!url.empty()) l.env.push_back("TAGOMATIC_DATABASE=" + url);
  l.limit = std::max(60.0, 5 * f.ours.median());
  const Measured m = measure(l);
  f.other(station.finish());
  if (m.status != 0 || !station.ok()) ++f.other_failed;
  if (m.killed) f.beside_stopped = m.seconds;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::string only;
  for (int i = 1; i < argc; ++i)
    if (std::string a = argv[i]; a == "sqlite" || a == "postgresql")
      only = a;
    else
      sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100000, 500000};
  const int rounds = runs(3);
  // The server's place is made before the desk's temporary directory, which
  // the server's user (nobody, under root) may not enter.
  pg_test::Server server(true);
  Desk desk;
  if (!desk.setup()) {
    std::printf("tagomatic-setup failed\n");
    return 1;
  }
  const std::string pristine = desk.top.file("FED_TO.empty");
  fs::copy_file(desk.file("FED_TO.DAT"), pristine);

  std::map<int, Range> per_row;
  std::map<int, std::string> csvs;
  for (int rows : sizes) {
    csvs[rows] = desk.top.file("book-" + std::to_string(rows) + ".csv");
    write_csv(csvs[rows], rows);
    measure({{"cat", csvs[rows]}}); // in the page cache, as in every round after
  }
  for (int rows : only == "postgresql" ? std::vector<int>{} : sizes) {
    std::printf("SQLite, %s rows (%s of CSV), rounds: %d; median (range)\n", thousands(rows).c_str(),
                mb(double(fs::file_size(csvs[rows]))).c_str(), rounds);
    Figures f = on_sqlite(desk, csvs[rows], pristine, rounds);
    if (rows == sizes.front()) beside_another_station(f, nullptr, desk, csvs[rows], pristine);
    print("SQLite", "sqlite3 .import", rows, f, true);
    for (size_t i = 0; i < f.ours.v.size() && i < f.peer.v.size(); ++i)
      per_row[rows].add(f.ours.v[i] / rows);
    std::printf("\n");
  }
  if (sizes.size() > 1 && only != "postgresql") {
    const Range& a = per_row[sizes.front()];
    const Range& b = per_row[sizes.back()];
    std::printf("time per row at %s rows / at %s rows: %.2fx (1.00x is linear)\n\n",
                thousands(sizes.back()).c_str(), thousands(sizes.front()).c_str(),
                a.median() > 0 ? b.median() / a.median() : 0);
  }

  if (only == "sqlite") {
    // SQLite only.
  } else if (!server.up()) {
    std::printf("PostgreSQL: %s\n\n", server.why().c_str());
  } else {
    // A round there takes minutes: one unless told.
    const int pg_rounds = runs(1);
    for (int rows : sizes) {
      std::printf("PostgreSQL, %s rows, rounds: %d; median (range)\n", thousands(rows).c_str(), pg_rounds);
      Figures f = on_postgresql(server, desk, csvs[rows], pg_rounds);
      if (rows == sizes.front()) beside_another_station(f, &server, desk, csvs[rows], pristine);
      print("PostgreSQL", "psql \\copy", rows, f, false);
      std::printf("\n");
    }
  }

  if (!only.empty()) return 0;
  // A 2 GB line: the header, then one field of 2^31 NUL bytes.
  const std::string long_csv = desk.top.file("long.csv");
  std::ofstream(long_csv, std::ios::binary) << "R_NAME\r\n";
  fs::resize_file(long_csv, (uint64_t(1) << 31) + 8);
  const Measured m = measure({{kTagomatic, "-C", desk.desk, "import", "recipients", long_csv}});
  std::printf("2 GB line: %s in %.1f s, peak memory %.1f MB\n", m.status == 1 ? "refused" : "taken?!",
              m.seconds, double(m.peak_kb) / 1024);
  return 0;
}

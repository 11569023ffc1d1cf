// A private PostgreSQL server for the tests of one process: its own data
// directory (copied from a template made once per build by initdb), listening
// only on a Unix socket in a temporary directory, stopped when the object goes
// and killed by the kernel if the test process dies first. PostgreSQL refuses
// to run as root: when the tests run as root, the server runs as nobody.
#pragma once
#include "fixtures/temp_dir.h"

#include "platform/store/keyed_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <libpq-fe.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pg_test {
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The directory of the server programs: $TAGOMATIC_PG_BINDIR, else the newest
// /usr/lib/postgresql/N/bin that has postgres and initdb; empty when none.
inline std::string bindir() {
  if (const char* d = std::getenv("TAGOMATIC_PG_BINDIR"); d && *d) return d;
  std::string best;
  int best_version = -1;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    fs::path bin = e.path() / "bin";
    if (!fs::exists(bin / "postgres") || !fs::exists(bin / "initdb")) continue;
    int v = std::atoi(e.path().filename().c_str());
    if (v > best_version) {
      best_version = v;
      best = bin.string();
    }
  }
  return best;
}

// Runs a server program as the server's user; returns its pid (-1 on
// failure). With `tied`, the program gets SIGQUIT when this thread ends.
inline pid_t spawn(const std::vector<std::string>& args, bool tied) {
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
    _exit(126);
  // After the change of user, which clears the setting; a parent already
  // gone is not waited for.
  if (tied && (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent)) _exit(125);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

inline bool run_to_end(const std::vector<std::string>& args) {
  pid_t pid = spawn(args, false);
  if (pid < 0) return false;
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A directory the server's user may write in.
inline void give_to_server(const fs::path& p) {
  if (geteuid() == 0) (void)!chown(p.c_str(), kNobody, kNobody);
}

// The template data directory of this build, made once (under a lock, since
// test processes start together).
inline std::string template_dir(const std::string& bin) {
  fs::path dir = fs::path(TAGOMATIC_BINARY_DIR) / "pg-template";
  fs::path lock = fs::path(TAGOMATIC_BINARY_DIR) / "pg-template.lock";
  int fd = open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  flock(fd, LOCK_EX);
  if (!fs::exists(dir / "PG_VERSION")) {
    fs::path tmp = dir.string() + ".tmp" + std::to_string(getpid());
    std::error_code ec;
    fs::remove_all(tmp, ec);
    fs::create_directory(tmp, ec);
    give_to_server(tmp);
    if (run_to_end({bin + "/initdb", "-D", tmp.string(), "-A", "trust", "-U", "tago", "-E", "UTF8",
                    "--no-sync", "--locale=C"})) {
      fs::remove_all(dir, ec);
      fs::rename(tmp, dir, ec);
    } else {
      fs::remove_all(tmp, ec);
    }
  }
  close(fd);
  return fs::exists(dir / "PG_VERSION") ? dir.string() : std::string();
}

class Server {
public:
  // `durable`: commits wait for the disk, as on a real server (the benches);
  // the tests' data is thrown away, so they do without.
  explicit Server(bool durable = false) : fsync_(durable ? "fsync=on" : "fsync=off") {
    std::string bin = bindir();
    if (bin.empty()) {
      why_ = "PostgreSQL server programs not found (postgres, initdb under /usr/lib/postgresql)";
      return;
    }
    std::string tmpl = template_dir(bin);
    if (tmpl.empty()) {
      why_ = "initdb failed";
      return;
    }
    give_to_server(dir_.path);
    fs::path data = dir_.path / "data";
    if (!run_to_end({"/bin/cp", "-a", tmpl, data.string()})) {
      why_ = "cannot copy the template data directory";
      return;
    }
    launch();
    conninfo_ = "host=" + dir_.path.string() + " user=tago dbname=postgres";
    for (int i = 0; i < 400; ++i) {
      if (PQping(conninfo_.c_str()) == PQPING_OK) return;
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    why_ = "the server did not start";
    stop_now();
  }
  ~Server() {
    if (getpid() == owner_) stop_now(); // not in a forked station
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool up() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  // A connection string of libpq for the server's first database.
  const std::string& conninfo() const { return conninfo_; }
  // Where the server keeps its data and settings (pg_hba.conf), and the
  // directory of its socket.
  std::string data_dir() const { return (dir_.path / "data").string(); }
  std::string socket_dir() const { return dir_.path.string(); }
  // A URL naming a new empty database on the server.
  std::string new_database() {
    std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
    PGconn* c = PQconnectdb(conninfo_.c_str());
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    PQclear(r);
    PQfinish(c);
    return "postgresql:///" + name + "?host=" + dir_.path.string() + "&user=tago";
  }
  // Restart the server (a lost connection for every client).
  void restart() {
    stop_now();
    start();
  }
  // Stop the server at once, whatever its clients are doing (an immediate
  // shutdown: what is committed is in the write-ahead log, the rest is
  // lost), and wait until it is gone.
  void stop_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGQUIT);
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  // Start it again after stop_now(), and wait until it answers. The server
  // is tied to the calling thread: it stops when that thread ends.
  void start() {
    launch();
    for (int i = 0; i < 400 && PQping(conninfo_.c_str()) != PQPING_OK; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

private:
  void launch() {
    pid_ = spawn({bindir() + "/postgres", "-D", data_dir(), "-k", socket_dir(), "-c",
                  "listen_addresses=", "-c", fsync_, "-c", "max_connections=60"},
                 true);
  }

  std::string fsync_;
  TempDir dir_;
  pid_t owner_ = getpid();
  pid_t pid_ = -1;
  std::string why_, conninfo_;
  int databases_ = 0;
};

// The one server of this test process, started on first use.
inline Server& server() {
  static Server s;
  return s;
}

// Runs SQL on a database from outside the program (as another program or an
// administrator would); returns the server's reason when it fails, else "".
inline std::string exec(const std::string& url, const std::string& sql) {
  PGconn* c = PQconnectdb(url.c_str());
  std::string why;
  if (PQstatus(c) != CONNECTION_OK) {
    why = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      why = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  return why;
}

// The first value of a query's rows, as text ("" when there is none).
inline std::string value(const std::string& url, const std::string& sql) {
  PGconn* c = PQconnectdb(url.c_str());
  std::string v;
  PGresult* r = PQexec(c, sql.c_str());
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) v = PQgetvalue(r, 0, 0);
  PQclear(r);
  PQfinish(c);
  return v;
}
// The database a URL made by new_database() names.
inline std::string database_of(const std::string& url) {
  const size_t from = url.find("///") + 3;
  return url.substr(from, url.find('?') - from);
}

// An administrator's session that holds options record 1 locked and ends the
// connection of the first station found waiting for it (within 4 s): a
// connection lost in the middle of an operation. cut_off() waits for it and
// says "true" when a station was cut off.
class OptionsLockCutOff {
public:
  explicit OptionsLockCutOff(const std::string& url)
      : admin_([this, url] {
          PGconn* c = PQconnectdb(url.c_str());
          PQclear(PQexec(c, "BEGIN"));
          PQclear(PQexec(c, "SELECT 1 FROM tagomatic.\"FED_CTL.DAT\" WHERE recno = 1 FOR UPDATE"));
          locked_ = true;
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
          while (result_.empty() && std::chrono::steady_clock::now() < deadline) {
            PGresult* r = PQexec(c, "SELECT pg_terminate_backend(pid)::text FROM pg_stat_activity WHERE "
                                    "application_name = 'tagomatic' AND wait_event_type = 'Lock'");
            if (PQntuples(r) > 0) result_ = PQgetvalue(r, 0, 0);
            PQclear(r);
          }
          PQclear(PQexec(c, "ROLLBACK"));
          PQfinish(c);
        }) {
    while (!locked_)
      std::this_thread::yield();
  }
  ~OptionsLockCutOff() {
    if (admin_.joinable()) admin_.join();
  }
  OptionsLockCutOff(const OptionsLockCutOff&) = delete;
  OptionsLockCutOff& operator=(const OptionsLockCutOff&) = delete;
  const std::string& cut_off() {
    if (admin_.joinable()) admin_.join();
    return result_;
  }

private:
  std::atomic<bool> locked_{false};
  std::string result_;
  std::thread admin_;
};

// The database a bench runs on: $TAGOMATIC_BENCH_DATABASE, else a new one on
// a private durable server kept in `server`, prepared for the files. Empty
// (the reason in `why`) when there is none.
inline std::string bench_database(std::unique_ptr<Server>& server, std::string& why) {
  const char* given = std::getenv("TAGOMATIC_BENCH_DATABASE");
  std::string url = given ? given : "";
  if (url.empty()) {
    server = std::make_unique<Server>(true);
    if (!server->up()) {
      why = "no server (" + server->why() + ")";
      return {};
    }
    url = server->new_database();
  }
  TempDir place;
  ErrorState e;
  FileService s(e, place.str(), url);
  s.prepare();
  if (e.failed()) {
    why = e.text + " " + e.detail;
    return {};
  }
  return url;
}
} // namespace pg_test

// Skip the test (with the reason) when no private server can run here.
#define TAGO_NEED_PG()                                                                                       \
  do {                                                                                                       \
    if (!pg_test::server().up()) GTEST_SKIP() << "no PostgreSQL test server: " << pg_test::server().why();   \
  } while (0)

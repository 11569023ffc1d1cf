// A private CUPS scheduler for tests: its own configuration, spool, state and
// log directories in a temporary directory, listening only on a Unix socket
// there, with raw queues whose devices are files. While it runs, the program
// (and every libcups call of the test process) talks to it through
// CUPS_SERVER; the test's LPDEST and PRINTER are put aside.
//
// Raw queues pass a job's bytes unchanged to the backend of their device.
// CUPS 2.4 sends a raw job to a "file:" device through no process at all (the
// file stays empty), so each queue's device is "tagotest-file:PATH", a
// three-line backend of ours that appends the job to PATH.
//
// The scheduler runs as root (with its jobs' user lp) or as the unprivileged
// user running the tests, whichever this is. It is stopped when the object
// goes, and dies with the test process on any other way out.
#pragma once
#include "fixtures/env.h"
#include "fixtures/temp_dir.h"

#include <cups/cups.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class PrivateSpooler {
public:
  static constexpr const char* kCupsd = "/usr/sbin/cupsd";
  static constexpr const char* kCupsExec = "/usr/lib/cups/daemon/cups-exec";

  struct Queue {
    std::string name;
    bool is_default = false; // the server's default queue: the standard printer
    bool accepting = true;   // false: the queue refuses every job
  };

  // Why no scheduler can run here, or empty when one can.
  static std::string missing() {
    for (const char* f : {kCupsd, kCupsExec})
      if (access(f, X_OK) != 0)
        return std::string(f) + " is not installed (Debian package cups-daemon; "
                                "scripts/install-deps.sh --tests installs it)";
    return {};
  }

  explicit PrivateSpooler(const std::vector<Queue>& queues) {
    namespace fs = std::filesystem;
    const fs::path& d = dir_.path;
    for (const char* sub :
         {"spool", "spool/tmp", "cache", "state", "log", "out", "bin/backend", "bin/daemon"})
      fs::create_directories(d / sub);
    fs::create_symlink(kCupsExec, d / "bin/daemon/cups-exec");
    socket_ = (d / "cups.sock").string();

    write(d / "bin/backend/tagotest-file", 0700,
          "#!/bin/sh\n"
          "# A printer that is a file: appends each job to the path in the device URI.\n"
          "[ $# -eq 0 ] && { echo 'direct tagotest-file \"Unknown\" \"A file\"'; exit 0; }\n"
          "if [ $# -ge 6 ]; then exec cat -- \"$6\" >>\"${DEVICE_URI#*:}\"; fi\n"
          "exec cat >>\"${DEVICE_URI#*:}\"\n");

    // cupsd refuses to hand its jobs to root.
    const passwd* pw = geteuid() == 0 ? getpwnam("lp") : getpwuid(geteuid());
    if (!pw) pw = getpwnam("nobody");
    const group* gr = pw ? getgrgid(pw->pw_gid) : nullptr;
    std::string files = "User " + std::string(pw ? pw->pw_name : "nobody") + "\n" + "Group " +
                        std::string(gr ? gr->gr_name : "nogroup") + "\n";
    for (auto [key, sub] :
         std::initializer_list<std::pair<const char*, const char*>>{{"ServerRoot", ""},
                                                                    {"ServerBin", "bin"},
                                                                    {"StateDir", "state"},
                                                                    {"CacheDir", "cache"},
                                                                    {"RequestRoot", "spool"},
                                                                    {"TempDir", "spool/tmp"},
                                                                    {"ServerKeychain", "state/ssl"},
                                                                    {"Printcap", "state/printcap"},
                                                                    {"AccessLog", "log/access_log"},
                                                                    {"ErrorLog", "log/error_log"},
                                                                    {"PageLog", "log/page_log"}})
      files += std::string(key) + " " + (d / sub).lexically_normal().string() + "\n";
    files += "Sandboxing Relaxed\n";
    write(d / "cups-files.conf", 0644, files);
    write(d / "cupsd.conf", 0644,
          "Listen " + socket_ +
              "\n"
              "Browsing No\n"
              "WebInterface No\n"
              "LogLevel debug\n"
              "DefaultAuthType None\n"
              "<Policy default>\n"
              "<Limit All>\n"
              "Order allow,deny\n"
              "Allow all\n"
              "</Limit>\n"
              "</Policy>\n");
    std::string printers;
    for (const Queue& q : queues) {
      printers += std::string(q.is_default ? "<DefaultPrinter " : "<Printer ") + q.name + ">\n";
      printers += "Info " + q.name + "\nDeviceURI tagotest-file:" + device_file_path(q.name) +
                  "\nState Idle\nAccepting " + (q.accepting ? "Yes" : "No") + "\nShared No\n";
      printers += q.is_default ? "</DefaultPrinter>\n" : "</Printer>\n";
      write_file(device_file_path(q.name), ""); // an empty device until a job comes
    }
    write(d / "printers.conf", 0600, printers);

    start();
    if (!error_.empty()) return;
    env_.push_back(std::make_unique<EnvVar>("CUPS_SERVER", socket_));
    env_.push_back(std::make_unique<EnvVar>("LPDEST", std::nullopt));
    env_.push_back(std::make_unique<EnvVar>("PRINTER", std::nullopt));
    cupsSetServer(nullptr); // forget the server libcups may have chosen already
  }

  ~PrivateSpooler() {
    stop();
    env_.clear();
    cupsSetServer(nullptr);
  }
  PrivateSpooler(const PrivateSpooler&) = delete;
  PrivateSpooler& operator=(const PrivateSpooler&) = delete;

  // Empty when the scheduler runs; else why not, with its error log.
  const std::string& error() const { return error_; }

  // What the queue's printer has received so far.
  std::string printed(const std::string& queue) const { return read_file(device_file_path(queue)); }

  // Waits until no job is waiting or printing; false when the time is up.
  bool wait_until_idle(std::chrono::seconds within = std::chrono::seconds(30)) const {
    auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
      if (active_jobs() == 0) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Jobs waiting or printing on any queue; -1 when the server does not answer.
  int active_jobs() const {
    http_t* http = connect();
    if (!http) return -1;
    ipp_t* req = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
    ipp_t* resp = cupsDoRequest(http, req, "/");
    int n = resp && ippGetStatusCode(resp) <= IPP_STATUS_OK_EVENTS_COMPLETE ? 0 : -1;
    for (ipp_attribute_t* a = ippFindAttribute(resp, "job-id", IPP_TAG_INTEGER); n >= 0 && a;
         a = ippFindNextAttribute(resp, "job-id", IPP_TAG_INTEGER))
      ++n;
    ippDelete(resp);
    httpClose(http);
    return n;
  }

  std::string log() const { return read_file((dir_.path / "log/error_log").string()); }

private:
  static void write(const std::filesystem::path& p, mode_t mode, const std::string& text) {
    write_file(p, text);
    ::chmod(p.c_str(), mode);
  }

  std::string device_file_path(const std::string& queue) const {
    return (dir_.path / "out" / queue).string();
  }

  http_t* connect() const {
    return httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
  }

  void start() {
    const std::string conf = (dir_.path / "cupsd.conf").string();
    const std::string files = (dir_.path / "cups-files.conf").string();
    const std::string out = (dir_.path / "log/cupsd.out").string();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
      error_ = "cannot fork";
      return;
    }
    if (pid_ == 0) {
      // Ends with the test process whatever way that goes.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
      }
      execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      if (http_t* http = connect()) {
        httpClose(http);
        return;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = "cupsd ended at start (status " + std::to_string(status) + "):\n" +
                 read_file((dir_.path / "log/cupsd.out").string()) + log();
        return;
      }
      if (std::chrono::steady_clock::now() >= end) {
        error_ = "cupsd did not answer on " + socket_ + " within 30 seconds:\n" + log();
        stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

  TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
  std::string error_;
  std::vector<std::unique_ptr<EnvVar>> env_; // CUPS_SERVER ours, LPDEST and PRINTER put aside
};

// No print spooler while it lives: CUPS_SERVER names a socket where nothing
// listens; LPDEST and PRINTER are put aside.
class NoSpooler {
public:
  NoSpooler() { cupsSetServer(nullptr); }
  ~NoSpooler() { cupsSetServer(nullptr); }
  NoSpooler(const NoSpooler&) = delete;
  NoSpooler& operator=(const NoSpooler&) = delete;

private:
  TempDir dir_;
  EnvVar server_{"CUPS_SERVER", (dir_.path / "no-cups.sock").string()};
  EnvVar lpdest_{"LPDEST", std::nullopt};
  EnvVar printer_{"PRINTER", std::nullopt};
};

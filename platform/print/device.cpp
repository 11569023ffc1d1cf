// The devices opened by name and the sinks that write to them.
#include "platform/print/device.h"

#include "platform/base/kept_files.h"
#include "platform/print/ports.h"
#include "platform/print/spooler.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Opens without waiting (a serial port without carrier, a FIFO without
// reader), then switches back to blocking writes. Returns -errno on failure.
int open_path(const std::string& path, int flags) {
  // O_NOCTTY keeps a serial line from becoming the program's controlling terminal, where a hangup
  // on the line could signal the program. The mode 0666 counts only when the caller's flags hold
  // O_CREAT.
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -errno;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// A serial line carries the printer's bytes unchanged; its speed stays.
void make_raw(int fd) {
  termios t{};
  // A node that is no terminal is left as it is.
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) return;
  // Raw mode turns off output processing, which could otherwise put a carriage return before each
  // line feed and spoil graphics data or codes.
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// Writing to a pipe whose reader left must fail with EPIPE, not end the program.
class PipeSignalGuard {
public:
  explicit PipeSignalGuard(bool active) : active_(active) {
    if (!active_) return;
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before the write is not this guard's to take, so the destructor
    // leaves it for whoever was to get it.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    // The signal of a failed write goes to the writing thread, so blocking it in this thread is
    // enough: it stays pending instead of ending the program.
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~PipeSignalGuard() {
    if (!active_) return;
    if (raised_ && !was_pending_) {
      // Takes our own SIGPIPE off the pending set without waiting. This must come before the old
      // mask is restored, since unblocking would deliver the signal at once.
      timespec zero{};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void raised() { raised_ = true; }

private:
  bool active_;
  bool was_pending_ = false;
  bool raised_ = false;
  sigset_t pipe_{}, old_{};
};

} // namespace

// ---- DeviceSink

DeviceSink::~DeviceSink() { close(); }

// The members have their default values before the body runs, so the close() inside the assignment
// finds nothing to close.
DeviceSink::DeviceSink(DeviceSink&& o) noexcept { *this = std::move(o); }

DeviceSink& DeviceSink::operator=(DeviceSink&& o) noexcept {
  if (this != &o) {
    // What this sink held is closed first, or its descriptor or job would be lost; the code of
    // that close is dropped.
    close();
    kind_ = o.kind_;
    fd_ = o.fd_;
    pipe_ = o.pipe_;
    lost_ = o.lost_;
    standing_in_ = o.standing_in_;
    written_ = o.written_;
    job_ = o.job_;
    reason_ = std::move(o.reason_);
    where_ = std::move(o.where_);
    // The source becomes a discarding sink, so that its destructor does not close the descriptor
    // or finish the job that now belongs here.
    o.kind_ = Kind::Discard;
    o.fd_ = -1;
    o.job_ = nullptr;
    o.where_ = "discard";
  }
  return *this;
}

int DeviceSink::write(std::string_view bytes) {
  switch (kind_) {
  case Kind::Discard: return 0;
  case Kind::Fd: {
    PipeSignalGuard guard(pipe_);
    // A device may take fewer bytes than offered: of 100 bytes with 60 taken, the next turn offers
    // the last 40. On an error, written_ still counts what went out before it.
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE) guard.raised();
        // The code is worked out before the guard's destructor runs, whose system calls could
        // change errno.
        return err::of_errno(errno, false);
      }
      bytes.remove_prefix(static_cast<size_t>(n));
      written_ += static_cast<size_t>(n);
    }
    return 0;
  }
  case Kind::Spool: return write_job(*job_, bytes);
  }
  return 0;
}

int DeviceSink::close() {
  int code = 0;
  if (kind_ == Kind::Fd && fd_ >= 0) {
    // On Linux the descriptor is released even when close() is interrupted, so EINTR is no
    // failure, and a retry could close a descriptor another thread has just got.
    if (::close(fd_) != 0 && errno != EINTR) code = err::of_errno(errno, false);
  } else if (kind_ == Kind::Spool && job_) {
    code = finish_job(job_, reason_);
  }
  // A second close(), such as the destructor's, then does nothing and returns 0, and later writes
  // are discarded. The values of lost(), where(), written() and reason() remain for the caller to
  // read.
  kind_ = Kind::Discard;
  fd_ = -1;
  job_ = nullptr;
  return code;
}

// ---- Devices

namespace {
// How long an answer of the spooler is taken as standing.
constexpr auto kSpoolerAnswerKept = std::chrono::seconds(10);

// The pointer leads into the answer's own list, so it may be used only until the answer is
// renewed; queue_named() copies the name out for that reason.
const QueueState* find_queue(const SpoolerAnswer& a, std::string_view name) {
  for (const QueueState& q : a.queues)
    if (same_device_name(q.name, name)) return &q;
  return nullptr;
}
} // namespace

Devices::Devices(std::string workdir, DeviceMap map) : workdir_(std::move(workdir)), map_(std::move(map)) {}

Devices::~Devices() = default;

void Devices::set_map(DeviceMap map) {
  map_ = std::move(map);
  spooler_.reset();
}

const SpoolerAnswer& Devices::spooler() {
  const auto now = std::chrono::steady_clock::now();
  // A failed answer is kept as long as a good one, so an unreachable spooler is not tried again
  // for each name. An answer asked for at second 0 still serves at second 10 and is renewed after
  // that. The steady clock keeps changes of the system time out of this.
  if (!spooler_ || now - asked_ > kSpoolerAnswerKept) {
    spooler_ = map_.spooler ? ask_spooler(map_.spooler_library)
                            : SpoolerAnswer{.problem = "the print spooler is not asked here"};
    asked_ = now;
  }
  return *spooler_;
}

std::optional<std::string> Devices::queue_named(const std::string& name) {
  if (!queue_name_problem(name).empty()) return std::nullopt;
  // Gives the spooler's own spelling of the name, not the one typed, since the comparison ignores
  // case.
  if (const QueueState* q = find_queue(spooler(), name)) return q->name;
  return std::nullopt;
}

DeviceRoute Devices::route(std::string_view raw_name) {
  const DeviceName dn = parse_device_name(raw_name);
  DeviceRoute r;
  auto to = [&](DeviceRoute::Kind kind, std::string target) {
    r.kind = kind;
    r.target = std::move(target);
    return r;
  };
  // Lent names come first, so they hide a printer, queue or port of the same name. They are
  // compared exactly, capitals included, unlike the names below.
  for (const auto& lent : lent_)
    if (lent.first == dn.name) return to(DeviceRoute::Kind::Lent, dn.name);
  if (is_console(dn.name)) return to(DeviceRoute::Kind::Screen, dn.name);
  if (const PrinterLine* p = find_printer(map_.printers, dn.name))
    return to(DeviceRoute::Kind::Queue, p->queue);
  // A queue called LPT1 wins over the port LPT1. Plain file names pass here too, so routing one
  // may ask the spooler.
  if (auto q = queue_named(dn.name)) return to(DeviceRoute::Kind::Queue, *q);
  const PortName* port = find_port(dn.name);
  if (port && port->port == Port::Null) return to(DeviceRoute::Kind::Discard, {});
  if (port && port->port == Port::Parallel) {
    // A machine without the port prints on its standard printer.
    struct stat st {};
    // With the default map LPT2, index 1, tries /dev/lp1 and then /dev/usb/lp1. Only the node's
    // existence is looked at; whether it opens is found out in open().
    for (const std::string& node : {map_.parallel, map_.usb_parallel}) {
      std::string path = node + std::to_string(port->index);
      if (::stat(path.c_str(), &st) == 0) return to(DeviceRoute::Kind::Port, path);
    }
    return to(DeviceRoute::Kind::StandardPrinter, {});
  }
  // A serial port is not looked for here: a missing one shows up as an error when open() tries it.
  if (port) return to(DeviceRoute::Kind::Port, map_.serial + std::to_string(port->index));
  if (dn.name.empty()) return r;
  return to(DeviceRoute::Kind::File, dn.name);
}

DeviceSink Devices::open_queue(const std::string& queue, ErrorState& err, bool& fallback_allowed) {
  DeviceSink s;
  // With the spooler switched off the start counts as unreachable, not refused, so the standard
  // printer may still stand in.
  JobStart j = map_.spooler ? start_job(map_.spooler_library, queue)
                            : JobStart{.refusal = JobRefusal::Unreachable, .why = spooler().problem};
  if (j.job) {
    s.kind_ = DeviceSink::Kind::Spool;
    s.job_ = j.job;
    s.where_ = "spool:" + queue;
    err.clear();
    return s;
  }
  err.set(err::AccessDenied, j.why);
  // A queue that is there but does not print takes nothing, and nothing
  // takes its place; a queue that is gone, or a spooler that went, is a
  // device that cannot be opened. The spooler is asked anew next time.
  fallback_allowed = j.refusal != JobRefusal::Refused;
  if (fallback_allowed) spooler_.reset();
  s.lost_ = true;
  return s;
}

DeviceSink Devices::open_standard_printer(bool standing_in, std::string* refused) {
  DeviceSink s;
  s.standing_in_ = standing_in;
  // A path set in the map excludes the default queue: if it does not open, the sink is lost and
  // the queue is not tried. No error is set here; the caller holds the one to report.
  if (!map_.standard_printer.empty()) {
    // Appending lets one print follow another in that file instead of overwriting it.
    int fd = open_path(map_.standard_printer, O_CREAT | O_APPEND);
    if (fd >= 0) {
      s.kind_ = DeviceSink::Kind::Fd;
      s.fd_ = fd;
      s.where_ = map_.standard_printer;
      return s;
    }
  } else if (std::string queue = spooler().default_queue; !queue.empty()) {
    JobStart j = start_job(map_.spooler_library, queue);
    if (j.job) {
      s.kind_ = DeviceSink::Kind::Spool;
      s.job_ = j.job;
      s.where_ = "spool:" + queue;
      return s;
    }
    if (j.refusal == JobRefusal::Refused && refused) *refused = j.why;
  }
  s.lost_ = true;
  return s;
}

std::string Devices::file_path(const std::string& name) const {
  // Reads the first character, so the name must not be empty; route() gives an empty name the kind
  // None, and both callers deal with that before coming here.
  return name.front() == '/' || workdir_.empty() ? name : workdir_ + "/" + name;
}

DeviceSink Devices::open(std::string_view raw_name, ErrorState& err, Fallback fallback) {
  const DeviceName dn = parse_device_name(raw_name);
  const DeviceRoute r = route(raw_name);
  DeviceSink s;
  // Leaves err as the failed attempt set it, so the caller learns of the failure even when the
  // standard printer takes the output.
  auto instead = [&] {
    if (fallback == Fallback::StandardPrinter) return open_standard_printer(true, nullptr);
    DeviceSink lost;
    lost.lost_ = true;
    return lost;
  };

  std::string path;
  int flags = 0;
  bool creating = false;
  switch (r.kind) {
  case DeviceRoute::Kind::Lent:
    for (const auto& [name, fd] : lent_) {
      if (name != dn.name) continue;
      // A descriptor of its own on the same file; writes go at its end.
      const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      // Emptying a file does not move its offset: after 500 bytes the next write would land at
      // 500, behind a gap of zeros, so the seek must follow the truncation. The duplicate shares
      // its offset with the lent descriptor, which therefore moves too.
      if (own < 0 || (!dn.append && ::ftruncate(own, 0) != 0) || ::lseek(own, 0, SEEK_END) < 0) {
        // The error is read before close() can change errno.
        err.set(err::of_errno(errno));
        if (own >= 0) ::close(own);
        return instead();
      }
      s.kind_ = DeviceSink::Kind::Fd;
      s.fd_ = own;
      s.where_ = name;
      err.clear();
      return s;
    }
    return s;
  case DeviceRoute::Kind::Queue: {
    bool fallback_allowed = false;
    s = open_queue(r.target, err, fallback_allowed);
    // The move is needed because the conditional expression would otherwise copy s, and sinks
    // cannot be copied.
    return s.lost() && fallback_allowed ? instead() : std::move(s);
  }
  case DeviceRoute::Kind::Discard: err.clear(); return s;
  case DeviceRoute::Kind::StandardPrinter: {
    std::string refused;
    // Here the standard printer is the route itself and not a replacement, so standing_in() stays
    // false and success clears err.
    s = open_standard_printer(false, &refused);
    if (s.lost())
      err.set(err::FileNotFound, refused); // no port here, and no standard printer took its place
    else
      err.clear();
    return s;
  }
  case DeviceRoute::Kind::None: err.set(err::PathNotFound); return instead();
  case DeviceRoute::Kind::Port:
    path = r.target;
    // Ports exist or not; they are never created as files.
    if (dn.append) flags = O_APPEND;
    break;
  case DeviceRoute::Kind::Screen: // never opened as the screen: a file of that name, if ever
  case DeviceRoute::Kind::File:
    path = file_path(dn.name);
    flags = O_CREAT | (dn.append ? O_APPEND : O_TRUNC);
    creating = true;
    break;
  }

  int fd = open_path(path, flags);
  if (fd < 0) {
    // When creating, ENOENT points to a missing directory on the way; for a port it means the node
    // itself is missing. The flag tells the two apart.
    err.set(err::of_errno(-fd, creating));
    return instead();
  }
  // The kind Port comes only from a name that find_port() knew, so the pointer is not null here.
  if (r.kind == DeviceRoute::Kind::Port && find_port(dn.name)->port == Port::Serial) make_raw(fd);
  s.kind_ = DeviceSink::Kind::Fd;
  s.fd_ = fd;
  struct stat st {};
  // Ordinary files and devices raise no SIGPIPE, so they are spared the signal calls around each
  // write.
  s.pipe_ = ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  s.where_ = path;
  err.clear();
  return s;
}

int Devices::file_problem(std::string_view raw_name) {
  const DeviceName dn = parse_device_name(raw_name);
  switch (route(raw_name).kind) {
  case DeviceRoute::Kind::None: return err::PathNotFound;
  case DeviceRoute::Kind::File: break;
  default: return err::None; // ports and queues are not tried
  }
  // Where the name leads, so that a link to a file not made yet is made and
  // removed as the file itself.
  std::string path = path_led_to(workdir_, dn.name);
  if (path.empty()) path = file_path(dn.name);
  // With O_EXCL success proves that this call made the file, so removing it cannot destroy
  // someone's data. It also refuses a name that is a symbolic link, even one leading nowhere,
  // hence the path followed beforehand.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return err::None;
  }
  if (errno != EEXIST) return err::of_errno(errno, true);
  // The file exists: it is opened without O_TRUNC, so its contents stay.
  fd = open_path(path, 0);
  if (fd < 0) return err::of_errno(-fd, true);
  ::close(fd);
  return err::None;
}

std::string Devices::describe(std::string_view raw_name) {
  const DeviceRoute r = route(raw_name);
  // Taken after route(), which may itself renew the answer; nothing below asks again, so the
  // reference stays good to the end.
  const SpoolerAnswer& a = spooler();
  // What keeps a queue from printing now, in brackets; nothing when it prints.
  auto state_of = [&](const std::string& queue) -> std::string {
    if (!a.problem.empty()) return " (" + a.problem + ")";
    const QueueState* q = find_queue(a, queue);
    // A queue from the printer table gets this far unchecked, because route() takes the table's
    // word for it.
    if (!q) return " (the print spooler has no such queue)";
    if (q->accepting && !q->stopped) return {};
    return std::string(q->stopped ? " (stopped" : " (not accepting jobs") +
           (q->message.empty() ? "" : ": " + q->message) + ")";
  };
  switch (r.kind) {
  case DeviceRoute::Kind::Queue: return "queue " + r.target + state_of(r.target);
  case DeviceRoute::Kind::StandardPrinter:
    if (!map_.standard_printer.empty()) return "the standard printer, " + map_.standard_printer;
    if (!a.problem.empty()) return "the standard printer (" + a.problem + ")";
    if (a.default_queue.empty()) return "the standard printer (the print spooler has no default queue)";
    return "the standard printer, queue " + a.default_queue + state_of(a.default_queue);
  case DeviceRoute::Kind::Port: return r.target;
  case DeviceRoute::Kind::Discard: return "nowhere: discarded";
  case DeviceRoute::Kind::Screen: return "the screen: a print preview";
  case DeviceRoute::Kind::File:
    if (r.target.find('/') != std::string::npos) return "file " + r.target;
    return "file " + r.target + " in the working directory";
  case DeviceRoute::Kind::Lent: return "a file of this station's own";
  case DeviceRoute::Kind::None: break;
  }
  return "nothing: no name";
}

// ---- LentFile

LentFile::LentFile(Devices& devices, std::string name, int fd) : devices_(devices), name_(std::move(name)) {
  // Only the number is noted, so the caller must keep the descriptor open, and the Devices must
  // live, as long as this object does.
  devices_.lent_.emplace_back(name_, fd);
}

LentFile::~LentFile() {
  auto& l = devices_.lent_;
  l.erase(std::remove_if(l.begin(), l.end(), [&](const auto& e) { return e.first == name_; }), l.end());
}

// ---- TextDevice

TextDevice::TextDevice(Devices& devices, ErrorState& err, std::string_view device, Fallback fallback)
    : err_(err) {
  const DeviceName dn = parse_device_name(device);
  // The marks typed are taken off and "+" is put back, so lines are always appended: both "*OUT"
  // and "OUT" open as "+OUT".
  sink_ = devices.open("+" + dn.name, err_, fallback);
  // Kept apart because err_ is shared and may be changed by other operations before a line is
  // written.
  open_error_ = err_.code;
}

void TextDevice::write_line(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  int code = sink_.write(line);
  // A lost sink discards and returns 0, so the error of the opening is reported again for each
  // line. When the standard printer stood in, the sink is not lost and a good write clears err_.
  if (code == 0 && sink_.lost()) code = open_error_ ? open_error_ : err::FileNotOpen;
  if (code)
    err_.set(code);
  else
    err_.clear();
}

void TextDevice::close() {
  if (int code = sink_.close()) err_.set(code);
}

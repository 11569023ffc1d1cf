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
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -errno;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// A serial line carries the printer's bytes unchanged; its speed stays.
void make_raw(int fd) {
  termios t{};
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) return;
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
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~PipeSignalGuard() {
    if (!active_) return;
    if (raised_ && !was_pending_) {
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

DeviceSink::DeviceSink(DeviceSink&& o) noexcept { *this = std::move(o); }

DeviceSink& DeviceSink::operator=(DeviceSink&& o) noexcept {
  if (this != &o) {
    close();
    kind_ = o.kind_;
    fd_ = o.fd_;
    pipe_ = o.pipe_;
    lost_ = o.lost_;
    written_ = o.written_;
    job_ = o.job_;
    where_ = std::move(o.where_);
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
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE) guard.raised();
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
    if (::close(fd_) != 0 && errno != EINTR) code = err::of_errno(errno, false);
  } else if (kind_ == Kind::Spool && job_) {
    code = finish_job(job_);
  }
  kind_ = Kind::Discard;
  fd_ = -1;
  job_ = nullptr;
  return code;
}

// ---- Devices

Devices::Devices(std::string workdir, DeviceMap map) : workdir_(std::move(workdir)), map_(std::move(map)) {}

Devices::~Devices() = default;

void Devices::set_map(DeviceMap map) {
  map_ = std::move(map);
  spooler_up_.reset();
  queues_.clear();
  default_queue_.reset();
}

DeviceSink Devices::open_standard_printer() {
  DeviceSink s;
  if (!map_.standard_printer.empty()) {
    int fd = open_path(map_.standard_printer, O_CREAT | O_APPEND);
    if (fd >= 0) {
      s.kind_ = DeviceSink::Kind::Fd;
      s.fd_ = fd;
      s.where_ = map_.standard_printer;
      return s;
    }
  } else if (auto q = default_queue()) {
    if (SpoolJob* job = start_job(*q)) {
      s.kind_ = DeviceSink::Kind::Spool;
      s.job_ = job;
      s.where_ = "spool:" + *q;
      return s;
    }
  }
  s.lost_ = true;
  return s;
}

std::string Devices::file_path(const std::string& name) const {
  return name.front() == '/' || workdir_.empty() ? name : workdir_ + "/" + name;
}

DeviceSink Devices::open(std::string_view raw_name, ErrorState& err, Fallback fallback) {
  DeviceName dn = parse_device_name(raw_name);
  DeviceSink s;
  auto instead = [&] {
    if (fallback == Fallback::StandardPrinter) return open_standard_printer();
    DeviceSink lost;
    lost.lost_ = true;
    return lost;
  };

  for (const auto& [name, fd] : lent_) {
    if (name != dn.name) continue;
    // A descriptor of its own on the same file; writes go at its end.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0 || (!dn.append && ::ftruncate(own, 0) != 0) || ::lseek(own, 0, SEEK_END) < 0) {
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

  if (auto q = queue_named(dn.name)) {
    if (SpoolJob* job = start_job(*q)) {
      s.kind_ = DeviceSink::Kind::Spool;
      s.job_ = job;
      s.where_ = "spool:" + *q;
      err.clear();
      return s;
    }
    err.set(err::AccessDenied);
    return instead();
  }

  const PortName* port = find_port(dn.name);
  if (port && port->port == Port::Null) {
    err.clear();
    return s;
  }

  std::string path;
  int flags = 0;
  bool creating = false;
  if (port && port->port == Port::Parallel) {
    path = map_.parallel + std::to_string(port->index);
    struct stat st {};
    std::string usb = map_.usb_parallel + std::to_string(port->index);
    if (::stat(path.c_str(), &st) != 0 && ::stat(usb.c_str(), &st) == 0) path = usb;
  } else if (port && port->port == Port::Serial) {
    path = map_.serial + std::to_string(port->index);
  } else if (dn.name.empty()) {
    err.set(err::PathNotFound);
    return instead();
  } else {
    path = file_path(dn.name);
    flags = O_CREAT | (dn.append ? O_APPEND : O_TRUNC);
    creating = true;
  }
  // Ports exist or not; they are never created as files.
  if (!creating && dn.append) flags = O_APPEND;

  int fd = open_path(path, flags);
  if (fd < 0) {
    err.set(err::of_errno(-fd, creating));
    return instead();
  }
  if (port && port->port == Port::Serial) make_raw(fd);
  s.kind_ = DeviceSink::Kind::Fd;
  s.fd_ = fd;
  struct stat st {};
  s.pipe_ = ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  s.where_ = path;
  err.clear();
  return s;
}

int Devices::file_problem(std::string_view raw_name) {
  const DeviceName dn = parse_device_name(raw_name);
  if (dn.name.empty()) return err::PathNotFound;
  if (find_port(dn.name) || queue_named(dn.name)) return err::None;
  // Where the name leads, so that a link to a file not made yet is made and
  // removed as the file itself.
  std::string path = path_led_to(workdir_, dn.name);
  if (path.empty()) path = file_path(dn.name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return err::None;
  }
  if (errno != EEXIST) return err::of_errno(errno, true);
  fd = open_path(path, 0);
  if (fd < 0) return err::of_errno(-fd, true);
  ::close(fd);
  return err::None;
}

// ---- LentFile

LentFile::LentFile(Devices& devices, std::string name, int fd) : devices_(devices), name_(std::move(name)) {
  devices_.lent_.emplace_back(name_, fd);
}

LentFile::~LentFile() {
  auto& l = devices_.lent_;
  l.erase(std::remove_if(l.begin(), l.end(), [&](const auto& e) { return e.first == name_; }), l.end());
}

// ---- TextDevice

TextDevice::TextDevice(Devices& devices, ErrorState& err, std::string_view device, Fallback fallback)
    : err_(err) {
  DeviceName dn = parse_device_name(device);
  sink_ = devices.open("+" + dn.name, err_, fallback);
  open_error_ = err_.code;
}

void TextDevice::write_line(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  int code = sink_.write(line);
  if (code == 0 && sink_.lost()) code = open_error_ ? open_error_ : err::FileNotOpen;
  if (code)
    err_.set(code);
  else
    err_.clear();
}

void TextDevice::close() {
  if (int code = sink_.close()) err_.set(code);
}

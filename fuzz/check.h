// What the fuzz targets share: a property check that stops the run with the
// property's name, and a file in memory for the readers that want a path.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

// A regular file that lives in memory (memfd) and is reached by a path,
// so that a reader opening it by name opens this very file; resized and
// written in place while readers hold it open.
class MemFile {
public:
  MemFile() : fd_(::memfd_create("fuzz", MFD_CLOEXEC)) {
    check(fd_ >= 0, "memfd_create");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  const std::string& path() const { return path_; }
  void resize(size_t n) { check(::ftruncate(fd_, off_t(n)) == 0, "ftruncate"); }
  void write_at(size_t pos, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(pos + done));
      check(n > 0, "pwrite");
      done += size_t(n);
    }
  }
  // The whole file is `bytes`.
  void set(std::string_view bytes) {
    resize(0);
    write_at(0, bytes);
  }

private:
  int fd_;
  std::string path_;
};

} // namespace fuzz

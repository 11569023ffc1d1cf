// A station's own temporary file in $TMPDIR (else /tmp), readable and
// writable by its owner only. It has no name on disk: it is made without one
// (or its name is removed the moment it is made), so it goes with its
// descriptor, however the process ends, a kill included. Work on it through
// fd().
#pragma once
#include <string>
#include <string_view>

class TempFile {
public:
  // Where the file system cannot make a file without a name, a name of
  // `prefix`, six random characters and `suffix` stands for an instant. On
  // failure fd() is -1 and error() holds the error code (see errors.h).
  TempFile(std::string_view prefix, std::string_view suffix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; } // open for reading and writing
  int error() const { return error_; }
  // Appends `bytes` at the file's position; 0 or the error code.
  int write(std::string_view bytes);

private:
  int fd_ = -1;
  int error_ = 0;
};

// The directory for temporary files: $TMPDIR when set, else /tmp.
std::string temp_dir();

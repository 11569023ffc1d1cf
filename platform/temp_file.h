// A station's own temporary file: created exclusively with a unique name in
// $TMPDIR (else /tmp), readable and writable by its owner only, and removed
// when the object goes, on every way out that unwinds (a key, a stop box, a
// terminating signal turned into the program's end).
#pragma once
#include <string>
#include <string_view>

class TempFile {
public:
  // A name of `prefix`, six random characters and `suffix`. On failure
  // path() is empty and error() holds the error code (see errors.h).
  TempFile(std::string_view prefix, std::string_view suffix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; } // open for reading and writing
  int error() const { return error_; }
  // Appends `bytes` at the file's position; 0 or the error code.
  int write(std::string_view bytes);

private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

// The directory for temporary files: $TMPDIR when set, else /tmp.
std::string temp_dir();

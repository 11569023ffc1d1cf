// A new file that appears whole or not at all: it is written without a name
// (O_TMPFILE in its directory, mode 0600) and gets its name only once it is
// complete and on disk, never over a file that is there already. Where the
// file system cannot make a file without a name, it is made under its name
// at once (exclusively, mode 0600) and removed again should it not be
// completed. Either way, a file that is not completed leaves nothing behind.
#pragma once
#include "platform/base/unique_fd.h"

#include <string>
#include <string_view>

class NewFile {
public:
  explicit NewFile(std::string path) : path_(std::move(path)) {}
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the file; 0, or the errno of the failure (EEXIST when a file of
  // that name is there).
  int open();
  int fd() const { return fd_.get(); }
  // Appends bytes; 0 or the errno.
  int write(std::string_view bytes);
  // Syncs it to disk and gives it its name; 0 or the errno (EEXIST when a
  // file of that name came meanwhile). Not completed, it goes.
  int complete();

private:
  std::string path_;
  UniqueFd fd_;
  bool named_ = false; // made under its name (no O_TMPFILE)
  bool done_ = false;
};

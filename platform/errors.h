// Error code and text of the last file or device operation.
#pragma once
#include <string>
#include <string_view>

namespace err {
constexpr int None = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InsufficientMemory = 8;
constexpr int IoError = 29;
constexpr int EntryNotFound = 30;
constexpr int EntryNotAvailable = 31;
constexpr int FileAlreadyLocked = 32;
constexpr int RecordNotAvailable = 33;
constexpr int EndOfFile = 34;
constexpr int RecordNotFound = 35;
constexpr int InvalidDataFile = 36;
constexpr int FileNotOpen = 37;
constexpr int InvalidKeyFile = 38;
constexpr int DiskFull = 39;
constexpr int DuplicateKey = 40;
constexpr int RecordHeld = 43;
constexpr int MustRebuild = 46;
constexpr int FileAlreadyOpen = 51;
constexpr int NoCreateAttribute = 54;
constexpr int MustBeShared = 55;
constexpr int ExclusiveRequired = 63;
constexpr int SharingViolation = 64;
constexpr int OpenedReadOnly = 67;

// The fixed text of a code; blank for 0 and for codes without a text.
std::string_view text(int code);

// The code of a failed system call's errno. `creating`: a missing entry means
// a missing directory.
int of_errno(int e, bool creating = false);
} // namespace err

// The error state kept after every file or device operation (0 / blank = none).
struct ErrorState {
  int code = 0;
  std::string text;

  void clear() {
    code = 0;
    text.clear();
  }
  void set(int c) {
    code = c;
    text = std::string(err::text(c));
  }
  bool failed() const { return !text.empty(); }
};

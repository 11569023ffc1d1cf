// Error code and text of the last file or device operation.
#pragma once
#include <string>
#include <string_view>
#include <utility>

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
// The database server cannot be reached, or the connection to it was lost.
constexpr int NoConnection = 90;
// An enciphered file was made under another owner password than the one set
// here (or none is set).
constexpr int WrongOwnerPassword = 91;
// The data file was removed (or renamed) while it was open: what is written
// to it would be lost.
constexpr int FileRemoved = 92;

// The fixed text of a code; blank for 0 and for codes without a text.
std::string_view text(int code);

// The code of a failed system call's errno. `creating`: a missing entry means
// a missing directory.
int of_errno(int e, bool creating = false);
} // namespace err

// The error state kept after every file or device operation (0 / blank = none).
// `detail` says what lies behind a code where the text alone would not tell
// the user enough (the database and the server's reason); mostly empty.
struct ErrorState {
  int code = 0;
  std::string text;
  std::string detail;

  void clear() {
    code = 0;
    text.clear();
    detail.clear();
  }
  void set(int c, std::string why = {}) {
    code = c;
    text = std::string(err::text(c));
    detail = std::move(why);
  }
  bool failed() const { return !text.empty(); }
};

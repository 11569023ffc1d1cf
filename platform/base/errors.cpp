/*
 * Maps error codes to their fixed texts, and errno values to those codes. A failed system call
 * passes through of_errno first; ErrorState::set then keeps the code together with the text found
 * here.
 */
#include "platform/base/errors.h"

#include <cerrno>

namespace err {
std::string_view text(int code) {
  switch (code) {
  case FileNotFound: return "FILE NOT FOUND";
  case PathNotFound: return "PATH NOT FOUND";
  case TooManyOpenFiles: return "TOO MANY OPEN FILES";
  case AccessDenied: return "ACCESS DENIED";
  case InsufficientMemory: return "INSUFFICIENT MEMORY";
  case IoError: return "DISK I/O ERROR";
  case EntryNotFound: return "ENTRY NOT FOUND";
  case EntryNotAvailable: return "ENTRY NOT AVAILABLE";
  case FileAlreadyLocked: return "FILE IS ALREADY LOCKED";
  case RecordNotAvailable: return "RECORD NOT AVAILABLE";
  case EndOfFile: return "END OF FILE";
  case RecordNotFound: return "RECORD NOT FOUND";
  case InvalidDataFile: return "INVALID DATA FILE";
  case FileNotOpen: return "FILE NOT OPEN";
  case InvalidKeyFile: return "INVALID KEY FILE";
  case DiskFull: return "DISK FULL";
  case DuplicateKey: return "CREATES DUPLICATE KEY";
  case RecordHeld: return "RECORD IS ALREADY HELD";
  case MustRebuild: return "KEY FILE MUST BE REBUILT";
  case FileAlreadyOpen: return "FILE ALREADY OPEN";
  case NoCreateAttribute: return "NO CREATE ATTRIBUTE";
  case MustBeShared: return "FILE MUST BE SHARED";
  case ExclusiveRequired: return "EXCLUSIVE ACCESS REQUIRED";
  case SharingViolation: return "SHARING VIOLATION";
  case OpenedReadOnly: return "FILE OPENED READ-ONLY";
  case NoConnection: return "NO DATABASE CONNECTION";
  case WrongOwnerPassword: return "WRONG OWNER PASSWORD";
  case FileRemoved: return "FILE REMOVED WHILE OPEN";
  // ErrorState::failed() looks at the text and not the code, so a code without a case here is
  // stored but does not count as a failure.
  default: return "";
  }
}

// Zero gets no special treatment: it falls to the default and becomes AccessDenied, so a caller
// must test for success first, as note_error does in the viewer.
int of_errno(int e, bool creating) {
  switch (e) {
  case ENOENT: return creating ? PathNotFound : FileNotFound;
  case ENXIO:
  case ENODEV: return FileNotFound;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP: return PathNotFound;
  case EMFILE:
  case ENFILE: return TooManyOpenFiles;
  case ENOMEM: return InsufficientMemory;
  // A used-up quota and a file over its size limit count as a full disk too: in each case no more
  // can be written.
  case ENOSPC:
  case EDQUOT:
  case EFBIG: return DiskFull;
  case EIO: return IoError;
  default: return AccessDenied;
  }
}
} // namespace err

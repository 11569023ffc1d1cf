// The data files: their names, keys and declarations, and the one record
// buffer of each, named by the file's prefix.
#pragma once
#include "data/records.h"
#include "platform/store/keyed_file.h"

#include <span>

namespace decl {
extern const FileDecl FED_FROM; // FED_FROM.DAT
extern const FileDecl FED_MAIL; // FED_MAIL.DAT
extern const FileDecl FED_TO;   // FED_TO.DAT
extern const FileDecl FED_CTL;  // FED_CTL.DAT
extern const FileDecl PRINTCTL; // PRINTCTL.DAT
extern const FileDecl FED_LOG;  // FED_LOG.DAT
extern const FileDecl COLOR;    // COLOR.DAT
// The seven, in the order above.
std::span<const FileDecl* const> all();
} // namespace decl

// Key numbers within each file's declaration.
namespace keys {
constexpr int FED_BY_F_NAME = 0;
constexpr int EXP_BY_F_NAME = 0;
constexpr int REC_R_NAME_KEY = 0;
constexpr int REC_R_COMP_KEY = 1;
constexpr int REC_R_NUM_KEY = 2;
constexpr int CTL_DATE_KEY = 0;
constexpr int PRI_P_NAME_KEY = 0;
constexpr int LOG_REC_NUM_KEY = 0;
} // namespace keys

// The six keyed files opened at start, with their record buffers.
struct DataFiles {
  explicit DataFiles(FileService& svc);

  KeyedFile fed_from, fed_mail, fed_to, fed_ctl, printctl, fed_log;

  FedRecord FED{};
  ExpRecord EXP{};
  RecRecord REC{};
  CtlRecord CTL{};
  PriRecord PRI{};
  LogRecord LOG{};
  ColorRecord COLOR_REC{};
};

// Clear a record buffer to blanks, its numbers to 0.
void blank(FedRecord& r);
void blank(ExpRecord& r);
void blank(RecRecord& r);
void blank(CtlRecord& r);
void blank(PriRecord& r);
void blank(LogRecord& r);

// The number a new recipient gets: the highest REC:REC_NUM in `fed_to` plus
// one, 1 when it holds none. 0, with `err` telling why, when the file could
// not be read.
int32_t new_recipient_number(KeyedFile& fed_to, ErrorState& err);
// A placeholder: the recipient the recipient list adds for one being typed
// in, blank but for its number (left behind for good by a station that
// ended with its form open).
bool is_placeholder(const RecRecord& r);

// What add_placeholder() made.
struct NewPlaceholder {
  int32_t recno = 0;       // its record number; 0: none was added, err tells why
  bool unnumbered = false; // no new recipient number: FED_TO.DAT could not be read
};
// Add a placeholder under a new recipient number (the highest + 1) into
// `rec` and hold it, as one change: a station that clears placeholders left
// by a crash never sees it unheld. When another station takes the number
// first, it is worked out again. On a failure (a full or failing disk,
// another station's lock) nothing is added and the error state tells why.
NewPlaceholder add_placeholder(FileService& files, KeyedFile& fed_to, RecRecord& rec);
// Delete the placeholders that a station which ended (a crash, a power cut)
// left with its form open: blank rows for ever. One that a running station
// holds is being filled and stays. Leaves the error state clear.
void drop_placeholders(FileService& files, KeyedFile& fed_to);

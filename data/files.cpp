/*
 * Declares the data files' record lengths and keys, gives each opened file a blank buffer, and
 * numbers, adds and clears recipient placeholders. Key offsets come from the record structs, while
 * key widths are written out here and must be kept equal to the fields by hand. A new placeholder
 * takes its number from the top of the unique number key, then is added and held inside one
 * change. Clearing walks the name key, where blank names come first, and checks each candidate
 * again under a hold. File calls report through the file service's ErrorState.
 */
#include "data/files.h"

#include "platform/text/field.h"

#include <cstring>
#include <limits>
#include <vector>

namespace decl {
const FileDecl FED_FROM{.name = "FED_FROM.DAT",
                        .reclen = sizeof(FedRecord),
                        .keys = {{.name = "FED:BY_F_NAME",
                                  .type = FieldType::String,
                                  .offset = offsetof(FedRecord, F_NAME),
                                  .width = 25,
                                  .unique = true,
                                  .omit_blank = true}}};

const FileDecl FED_MAIL{.name = "FED_MAIL.DAT",
                        .reclen = sizeof(ExpRecord),
                        .keys = {{.name = "EXP:BY_F_NAME",
                                  .type = FieldType::String,
                                  .offset = offsetof(ExpRecord, F_NAME),
                                  .width = 26,
                                  .unique = true,
                                  .omit_blank = true}}};

// Recipients hold card numbers and expiry dates: their images are enciphered.
const FileDecl FED_TO{.name = "FED_TO.DAT",
                      .reclen = sizeof(RecRecord),
                      .keys = {{.name = "REC:R_NAME_KEY",
                                .type = FieldType::String,
                                .offset = offsetof(RecRecord, R_NAME),
                                .width = 18,
                                .unique = false,
                                .omit_blank = false},
                               {.name = "REC:R_COMP_KEY",
                                .type = FieldType::String,
                                .offset = offsetof(RecRecord, R_COMPANY),
                                .width = 25,
                                .unique = false,
                                .omit_blank = false},
                               {.name = "REC:R_NUM_KEY",
                                .type = FieldType::Long,
                                .offset = offsetof(RecRecord, REC_NUM),
                                .width = 4,
                                .unique = true,
                                .omit_blank = true}},
                      .enciphered = true};

const FileDecl FED_CTL{.name = "FED_CTL.DAT",
                       .reclen = sizeof(CtlRecord),
                       .keys = {{.name = "CTL:DATE_KEY",
                                 .type = FieldType::String,
                                 .offset = offsetof(CtlRecord, LABEL_DATE),
                                 .width = 8,
                                 .unique = false,
                                 .omit_blank = true}},
                       .enciphered = true};

const FileDecl PRINTCTL{.name = "PRINTCTL.DAT",
                        .reclen = sizeof(PriRecord),
                        .keys = {{.name = "PRI:P_NAME_KEY",
                                  .type = FieldType::String,
                                  .offset = offsetof(PriRecord, NAME),
                                  .width = 30,
                                  .unique = true,
                                  .omit_blank = true}}};

const FileDecl FED_LOG{.name = "FED_LOG.DAT",
                       .reclen = sizeof(LogRecord),
                       .keys = {{.name = "LOG:REC_NUM_KEY",
                                 .type = FieldType::Long,
                                 .offset = offsetof(LogRecord, REC_NUM),
                                 .width = 4,
                                 .unique = false,
                                 .omit_blank = false}}};

// No keys, so its record is reached by record number. DataFiles has a buffer for it but no
// KeyedFile.
const FileDecl COLOR{.name = "COLOR.DAT", .reclen = sizeof(ColorRecord), .keys = {}};

// A new declaration must be added here too, or all() leaves it out. The array has static storage,
// so the span stays valid after the call.
const FileDecl* const kAll[] = {&FED_FROM, &FED_MAIL, &FED_TO, &FED_CTL, &PRINTCTL, &FED_LOG, &COLOR};
std::span<const FileDecl* const> all() { return kAll; }
} // namespace decl

DataFiles::DataFiles(FileService& svc)
    : fed_from(svc, decl::FED_FROM), fed_mail(svc, decl::FED_MAIL), fed_to(svc, decl::FED_TO),
      fed_ctl(svc, decl::FED_CTL), printctl(svc, decl::PRINTCTL), fed_log(svc, decl::FED_LOG) {
  // The buffers start as zero bytes, which are not blanks in a text field, so each is blanked
  // before use. COLOR_REC is numbers throughout and stays zero.
  blank(FED);
  blank(EXP);
  blank(REC);
  blank(CTL);
  blank(PRI);
  blank(LOG);
}

namespace {
// Fills number fields too: an int32_t of four spaces reads as 538976288. Each blank() for a record
// with a number must therefore set it to 0 afterwards.
template <class R> void spaces(R& r) { std::memset(static_cast<void*>(&r), ' ', sizeof r); }
} // namespace

void blank(FedRecord& r) { spaces(r); }
void blank(ExpRecord& r) { spaces(r); }
void blank(RecRecord& r) {
  spaces(r);
  r.REC_NUM = 0;
}
void blank(CtlRecord& r) {
  spaces(r);
  // Left as a space, this one-byte number would read as 32.
  r.INCREMENT = 0;
}
void blank(PriRecord& r) {
  spaces(r);
  r.NUMBER = 0;
}
void blank(LogRecord& r) {
  spaces(r);
  r.REC_NUM = 0;
}

int32_t new_recipient_number(KeyedFile& fed_to, ErrorState& err) {
  RecRecord last;
  // Start above every stored number and step back once, so only the highest record is read, not
  // the whole file. With 41 as the highest, the result is 42.
  KeyedFile::clear(decl::FED_TO, &last, KeyedFile::Fill::High);
  fed_to.set(keys::REC_R_NUM_KEY, &last, std::numeric_limits<int32_t>::max());
  if (err.failed()) return 0;
  fed_to.previous(&last);
  // Nothing lies before the start point, so the file holds no numbered recipient. That is a normal
  // answer, and the error is cleared so that the caller does not take it for a failure.
  if (err.code == err::RecordNotAvailable) {
    err.clear();
    return 1;
  }
  return err.failed() ? 0 : last.REC_NUM + 1;
}

bool is_placeholder(const RecRecord& r) {
  RecRecord p;
  blank(p);
  // The number is copied over so that it cannot make a difference. The comparison then covers all
  // 258 bytes, which works because the packed struct has no padding; one typed character anywhere
  // makes the row a real recipient.
  p.REC_NUM = r.REC_NUM;
  return std::memcmp(&p, &r, sizeof p) == 0;
}

NewPlaceholder add_placeholder(FileService& files, KeyedFile& fed_to, RecRecord& rec) {
  ErrorState& err = files.err();
  for (;;) {
    const int32_t num = new_recipient_number(fed_to, err);
    if (err.failed()) return {.unnumbered = true};
    blank(rec);
    rec.REC_NUM = num;
    FileChange change(files); // undone on every return but the last
    if (err.failed()) return {};
    fed_to.add(&rec);
    // Another station added the same number first. Leaving the pass undoes this change, and the
    // next pass reads the highest number afresh: if both chose 42, this one now tries 43.
    if (err.code == err::DuplicateKey) continue;
    // The hold is taken before the commit, so the row never becomes visible to other stations
    // without one.
    if (!err.failed()) fed_to.hold_get(fed_to.recno(), &rec);
    if (err.failed()) return {};
    const int32_t recno = fed_to.recno();
    change.commit();
    if (err.failed()) return {};
    return {.recno = recno};
  }
}

void drop_placeholders(FileService& files, KeyedFile& fed_to) {
  ErrorState& err = files.err();
  std::vector<int32_t> found;
  RecRecord r;
  // This relies on the name key being declared with omit_blank false and not unique: several blank
  // rows can then stand in it together.
  fed_to.set(keys::REC_R_NAME_KEY);
  for (;;) {
    fed_to.next(&r);
    // Spaces sort before letters and digits, so the first name with text ends the blank group and
    // the rest of the file is not read.
    if (err.failed() || !pic::rtrim(pic::get(r.R_NAME)).empty()) break;
    if (is_placeholder(r)) found.push_back(fed_to.recno());
  }
  // Deleting waits until the walk is over, so that removing rows cannot disturb the position in
  // the key.
  for (int32_t recno : found) {
    FileChange change(files, {&fed_to}); // a failure undoes it
    if (err.failed()) return;
    if (!fed_to.held_elsewhere(recno) && !err.failed()) {
      fed_to.hold_get(recno, &r); // fails at once while a young hold stands
      // The row was read without a hold in the first pass and may have been filled since, so it is
      // tested again on the held copy.
      if (!err.failed() && is_placeholder(r)) fed_to.del();
    }
    if (!err.failed()) change.commit();
  }
  err.clear();
}

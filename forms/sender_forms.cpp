// The two sender forms: record 1 of FED_FROM.DAT (Federal Express) and of
// FED_MAIL.DAT (Express Mail).
#include "forms/address.h"
#include "forms/form.h"
#include "forms/forms.h"
#include "forms/items.h"

#include "core/app.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"

namespace {
using namespace form_items;
constexpr int kWin = 0x0B, kBorder = 0x0E, kTitle = 0x0A, kMsg = 0x0C, kKeys = 0x0D;
// Used as the display id on both sender screens and as message_id in both forms.
constexpr int kMessage = 1; // display id of the message line
// The fields the checks refer to.
enum Field : int { kName = 101, kPhone, kZip };
// Shared by both screens; each places it at its own column on row 16.
constexpr const char* kKeyLine = "F1 \x18\x19 ^Home ^End Enter Esc ^Enter ^Esc";

// Row and column numbers are relative to the window. The country is entered before the phone and
// the ZIP, whose checks depend on it. Only the name, phone and ZIP carry ids, because the check
// refers to no other field.
const ScreenDecl kFedScreen{
    .row = 4,
    .col = 15,
    .rows = 18,
    .cols = 50,
    .attr = kWin,
    .shadow = true,
    .help = "Upd_fed",
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 49,
         .height = 17,
         .attr = kBorder,
         .text = "double"},
        {.kind = ItemKind::HLine, .row = 15, .col = 1, .width = 49, .attr = kBorder, .text = "\xC7\xC4\xB6"},
        text(2, 4, "Update Sender Information (Federal Express)", kTitle),
        {.kind = ItemKind::Display, .row = 3, .col = 11, .width = 30, .attr = kMsg, .id = kMessage},
        text(5, 3, "Account Number:"),
        text(6, 3, "Country       :"),
        text(7, 3, "Name          :"),
        text(8, 3, "Phone         :"),
        text(9, 3, "Company       :"),
        text(10, 3, "Dept          :"),
        text(11, 3, "Street        :"),
        text(12, 3, "City/Province :"),
        text(13, 3, "State         :"),
        text(13, 22, "Zip/Postal    :"),
        text(16, 7, kKeyLine, kKeys),
        stop(3, 41),
        entry(5, 18, VAR_STR(FedRecord, ACCOUNT), kUpper | kNumLock | kRev),
        entry(6, 18, VAR_STR(FedRecord, F_COUNTRY), kNumLock | kRev),
        named(kName, entry(7, 18, VAR_STR(FedRecord, F_NAME), kLeft)),
        named(kPhone, entry(8, 18, VAR_STR(FedRecord, F_PHONE), kNumLock | kLeft)),
        entry(9, 18, VAR_STR(FedRecord, F_COMPANY), kLeft),
        entry(10, 18, VAR_STR(FedRecord, F_DEPT), kLeft),
        entry(11, 18, VAR_STR(FedRecord, F_STREET), kLeft),
        entry(12, 18, VAR_STR(FedRecord, F_CITY), kLeft | kRev),
        entry(13, 18, VAR_STR(FedRecord, F_STATE), kUpper | kLeft),
        named(kZip, entry(13, 37, VAR_STR(FedRecord, F_ZIP), kLeft)),
        stop(13, 47),
        confirm(13, 47),
    }};

// Builds a normal text entry and then replaces its picture, since entry always sets plain text.
// The pattern has 12 places: one X, nine # and two dashes.
Item exp_account() {
  Item it = entry(5, 16, VAR_STR(ExpRecord, ACCOUNT), kNumLock, "F_name");
  it.pic = {Pic::Pattern, "X###-###-###"};
  return it;
}

// This sender has neither a country nor a phone, so the USA patterns have nothing to work on and
// only the name is checked. Unlike the Federal Express fields, each entry names its own help
// topic.
const ScreenDecl kExpScreen{
    .row = 4,
    .col = 16,
    .rows = 18,
    .cols = 48,
    .attr = kWin,
    .shadow = true,
    .help = "Upd_fed",
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 47,
         .height = 17,
         .attr = kBorder,
         .text = "double"},
        {.kind = ItemKind::HLine, .row = 15, .col = 1, .width = 47, .attr = kBorder, .text = "\xC7\xC4\xB6"},
        text(2, 5, "Update Sender Information (Express-Mail)", kTitle),
        {.kind = ItemKind::Display, .row = 3, .col = 10, .width = 30, .attr = kMsg, .id = kMessage},
        text(5, 3, "Account Num :"),
        text(6, 3, "Name        :"),
        text(7, 3, "Company     :"),
        text(8, 3, "Street      :"),
        text(9, 3, "City        :"),
        text(10, 3, "State       :"),
        text(11, 3, "Zip         :"),
        text(16, 6, kKeyLine, kKeys),
        stop(3, 40),
        exp_account(),
        named(kName, entry(6, 16, VAR_STR(ExpRecord, F_NAME), kLeft, "F_name")),
        entry(7, 16, VAR_STR(ExpRecord, F_COMPANY), kLeft, "F_addr"),
        entry(8, 16, VAR_STR(ExpRecord, F_STREET), kLeft, "F_addr"),
        entry(9, 16, VAR_STR(ExpRecord, F_CITY), kLeft, "F_addr"),
        entry(10, 16, VAR_STR(ExpRecord, F_STATE), kUpper | kLeft, "F_addr"),
        entry(11, 16, VAR_STR(ExpRecord, F_ZIP), kLeft, "F_addr"),
        stop(11, 26),
        confirm(11, 26),
    }};

// A sender name that another record of the file already carries.
void check_name(FormRun& f, KeyedFile& file, const void* rec) {
  // The test uses the record buffer as it stands when the name is completed, before anything is
  // saved.
  if (!file.dup(rec)) return;
  f.app.FORM_MESSAGE = kDuplicateEntry;
  f.refuse(kName);
}
} // namespace

// The match is exact, capitals included. With any other country text the phone and the ZIP stay as
// typed.
bool is_usa(const char* country, int width) { return pic::says(country, width, "USA", pic::Case::Exact); }

// Only the digits count, not the punctuation: "555-1234" has 7 and passes, "(212) 555-1234" has 10
// and passes, while a leading 1 makes 11 and fails. No digits at all also passes, so the phone may
// be left blank.
bool usa_phone_digits_ok(std::string_view phone) {
  const size_t n = pic::pattern_digits(phone).size();
  return n == 0 || n == 7 || n == 10;
}

// The digits are tested before anything is written, so a refused phone keeps what the user typed.
// Rewritten is returned even when the new text equals the old one, which costs the caller no more
// than a redraw.
Reformat reformat_phone(char* phone, int width, const char* country, int country_width) {
  if (!is_usa(country, country_width)) return Reformat::Kept;
  // The typed text is read out before put overwrites the same buffer.
  const std::string typed = pic::get(phone, width);
  if (!usa_phone_digits_ok(typed)) return Reformat::Refused;
  pic::put(phone, width, pic::pattern_reformat(kPhonePattern, typed));
  return Reformat::Rewritten;
}

// Returns true only when the field was written. The length is counted in characters without
// trailing blanks: "12345" has 5 and is left alone, while "123456789" has 9 and is put into the
// pattern. More digits than the pattern holds come out as asterisks, which also returns true.
bool reformat_zip(char* zip, int width, const char* country, int country_width) {
  if (!is_usa(country, country_width) || pic::rtrim(pic::get(zip, width)).size() <= 5) return false;
  pic::put(zip, width, pic::pattern_reformat(kZipPattern, pic::get(zip, width)));
  return true;
}

void UPD_FED_FROM(App& app) {
  FedRecord& rec = app.db.FED;
  KeyedFile& file = app.db.fed_from;
  FormConfig cfg;
  cfg.screen = &kFedScreen;
  cfg.file = &file;
  cfg.record = &rec;
  cfg.reclen = sizeof rec;
  cfg.message_id = kMessage;
  // This lambda and the check capture locals by reference, so they are valid only while this
  // function is waiting in run_form.
  cfg.load = [&](FormRun& f) { load_record_one(f, file, rec); };
  cfg.check = [&](FormRun& f, int n) {
    switch (f.id(n)) {
    case kName: check_name(f, file, &rec); break;
    case kPhone:
      // The country is read from the same record buffer, so changing it later does not reformat a
      // phone until the phone field is completed again.
      switch (reformat_phone(rec.F_PHONE, sizeof rec.F_PHONE, rec.F_COUNTRY, sizeof rec.F_COUNTRY)) {
      case Reformat::Kept: break;
      case Reformat::Rewritten: f.s.display(); break;
      case Reformat::Refused: f.refuse(kPhone); break;
      }
      break;
    case kZip:
      // The redraw shows the rewritten ZIP; one left alone needs none.
      if (reformat_zip(rec.F_ZIP, sizeof rec.F_ZIP, rec.F_COUNTRY, sizeof rec.F_COUNTRY)) f.s.display();
      break;
    default: break;
    }
  };
  run_form(app, cfg);
}

void UPD_EXP_FROM(App& app) {
  ExpRecord& rec = app.db.EXP;
  KeyedFile& file = app.db.fed_mail;
  FormConfig cfg;
  cfg.screen = &kExpScreen;
  cfg.file = &file;
  cfg.record = &rec;
  cfg.reclen = sizeof rec;
  cfg.message_id = kMessage;
  cfg.load = [&](FormRun& f) { load_record_one(f, file, rec); };
  cfg.check = [&](FormRun& f, int n) {
    // The name is the only field with an id on this screen, so the other fields pass unchecked.
    if (f.id(n) == kName) check_name(f, file, &rec);
  };
  run_form(app, cfg);
}

// The program options form: record 1 of FED_CTL.DAT.
#include "forms/form.h"
#include "forms/forms.h"

#include "core/app.h"
#include "forms/items.h"
#include "platform/print/device.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"

namespace {
// Text attributes with a zero high half, which is a black background; the low half is the text
// colour.
constexpr int kWin = 0x0B, kBorder = 0x0E, kTitle = 0x0A, kKeys = 0x0D, kField = 0x0F, kChoice = 0x0E;
// Ids for the two fields that the check in EDIT_CTL tells apart. The other fields carry no id
// because nothing refers to them.
enum Field : int { kDevice = 101, kIncrement };
// The reason for refusing a device name stands on the device field's own row, so kDeviceRow must
// move with that entry. Columns 51 to 67 make 17 and end just before the box's right border in
// column 68; a longer reason is cut instead of running over the frame.
constexpr int kDeviceRow = 14, kWhyCol = 51, kWhyWidth = 17, kWhyAttr = 0x0C; // beside the device field

Item text(int row, int col, const char* t, int attr = kWin) {
  return {.kind = ItemKind::Text, .row = row, .col = col, .attr = attr, .text = t};
}
// A width of 0 stands for the variable's own width. The increment passes 3 instead, because it is
// a byte typed as a number and its storage size does not give the digits to show.
Item entry(int row, VarRef var, Picture pic, unsigned flags, int width = 0) {
  return {.kind = ItemKind::Entry,
          .row = row,
          .col = 46,
          .width = width ? width : var.width,
          .attr = kField,
          .pic = pic,
          .flags = flags,
          .var = var};
}
// Each text brings its own row and column, while the field itself sits in column 46. The texts are
// also the source of the stored value, so rewording one changes what goes into the record.
Item choice(int row, VarRef var, std::vector<ChoiceText> texts, unsigned flags = 0) {
  return {.kind = ItemKind::Choice,
          .row = row,
          .col = 46,
          .width = var.width,
          .attr = kField,
          .flags = flags,
          .var = var,
          .choices = std::move(texts),
          .choice_attr = kChoice};
}
// The one-time forms compare SHOW_DATE with exactly "Yes" and SAVE_ONE_TIME with exactly "No", so
// the spelling and capitals of these two texts matter.
Item yes_no(int row, VarRef var) { return choice(row, var, {{row, 51, "Yes"}, {row, 55, "No"}}); }

// Rows and columns count from the window's corner, not the screen's. Prompts and fields are
// separate items tied only by their row numbers, so a moved field needs its prompt moved too. The
// entries stand in field order between two stops that have no variable.
const ScreenDecl kCtlScreen{
    .row = 2,
    .col = 7,
    .rows = 22,
    .cols = 69,
    .attr = kWin,
    .shadow = true,
    .help = "Controls",
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 68,
         .height = 21,
         .attr = kBorder,
         .text = "double"},
        {.kind = ItemKind::HLine, .row = 3, .col = 1, .width = 68, .attr = kBorder, .text = "\xC7\xC4\xB6"},
        {.kind = ItemKind::HLine, .row = 19, .col = 1, .width = 68, .attr = kBorder, .text = "\xC7\xC4\xB6"},
        text(2, 27, "Edit Program Options", kTitle),
        text(4, 13, "Printer code for 10CPI printing :"),
        text(5, 6, "Printer code for uncompressed printing :"),
        text(6, 31, "Date on label :"),
        text(7, 17, "Show the date on the label? :"),
        text(8, 23, "Show sender's account"),
        text(9, 6, "and address on Federal Express labels? :"),
        text(10, 17, "Show sender's name, address"),
        text(11, 9, "and account on Express Mail labels? :"),
        text(12, 12, "Save address on One Time labels? :"),
        text(13, 9, "Sort recipients by name or company? :"),
        text(14, 21, "Device name of printer? :"),
        text(15, 22, "Current Airbill Number :"),
        text(16, 23, "Airbill increments by :"),
        text(17, 4, "Choose which form to print your airbills on (COD use USA Only)"),
        text(20, 18, "F1 \x18\x19 ^Home ^End Enter Esc ^Enter ^Esc", kKeys),
        {.kind = ItemKind::Entry, .row = 20, .col = 56},
        entry(4, VAR_STR(CtlRecord, CODE_10CPI), {Pic::Text}, kLeft),
        entry(5, VAR_STR(CtlRecord, CODE_UNCOMP), {Pic::Text}, kLeft),
        entry(6, VAR_STR(CtlRecord, LABEL_DATE), {Pic::DateMdy}, kLeft),
        yes_no(7, VAR_STR(CtlRecord, SHOW_DATE)),
        yes_no(9, VAR_STR(CtlRecord, SHOW_FED_FROM)),
        yes_no(11, VAR_STR(CtlRecord, SHOW_EXP_FROM)),
        yes_no(12, VAR_STR(CtlRecord, SAVE_ONE_TIME)),
        choice(13, VAR_STR(CtlRecord, SORT_BY), {{13, 55, "Name"}, {13, 60, "Company"}}),
        form_items::named(kDevice, entry(14, VAR_STR(CtlRecord, DEVICE), {Pic::Text}, kLeft)),
        entry(15, VAR_STR(CtlRecord, AIRBILL), {Pic::Pattern, "###########"}, kLeft | kRev),
        form_items::named(kIncrement, entry(16, VAR_BYTE(CtlRecord, INCREMENT), {Pic::Number},
                                            kNumLock | kInsert | kRev, 3)),
        choice(18, VAR_STR(CtlRecord, FORM),
               {{18, 8, "USA Only"}, {18, 18, "Intl. Airbill"}, {18, 33, "Canada Only"}}, kRev),
        {.kind = ItemKind::Entry, .row = 18, .col = 44},
        {.kind = ItemKind::Pause, .row = 18, .col = 44},
    }};
} // namespace

// The lambdas capture this function's locals by reference, so cfg must not be used after run_form
// returns.
void EDIT_CTL(App& app) {
  CtlRecord& rec = app.db.CTL;
  KeyedFile& file = app.db.fed_ctl;
  FormConfig cfg;
  cfg.screen = &kCtlScreen;
  cfg.file = &file;
  cfg.record = &rec;
  cfg.reclen = sizeof rec;
  cfg.load = [&](FormRun& f) { load_record_one(f, file, rec); };
  cfg.check = [&](FormRun& f, int n) {
    // An increment of 0 would give every airbill the same number.
    if (f.id(n) == kIncrement && rec.INCREMENT == 0) f.refuse(kIncrement);
    // From here on the check concerns the device alone; other fields leave the reason area as it
    // is.
    if (f.id(n) != kDevice) return;
    // The printer of every station: a port, a queue or a file here, never a path.
    std::string why = device_name_problem(pic::get(rec.DEVICE));
    // Written on every check of the device, also when the name is accepted: an empty reason
    // becomes 17 blanks, which wipe out the text of an earlier refusal.
    f.s.write(kDeviceRow, kWhyCol, pic::fixed(why, kWhyWidth), why.empty() ? kWin : kWhyAttr);
    if (!why.empty()) f.refuse(kDevice);
  };
  // The date on the label is the date printed from now on.
  cfg.ending = [&](FormRun& f) {
    f.app.FORM_REQUEST = request::kChange;
    // Starts at 0 so that SEND_DATE gets a defined value even if parse_mdy stores nothing.
    int32_t day = 0;
    pic::parse_mdy(pic::get(rec.LABEL_DATE), day);
    f.app.SEND_DATE = day;
  };
  run_form(app, cfg);
}

// The recipient form: one recipient of FED_TO.DAT added, changed or deleted,
// on the recipient screen shared with the one-time Federal Express form.
#include "forms/form.h"
#include "forms/forms.h"
#include "forms/items.h"
#include "forms/recipient_rules.h"
#include "forms/recipient_screen.h"

#include "core/app.h"

namespace {
using namespace form_items;
using namespace recp;

// Ties the display item in the top section to cfg.message_id in UPD_RECP; both must use the same
// number.
constexpr int kMessage = 1; // display id of the message line

// Unlike the options form's helper, this one takes the column and the wrap setting from the
// caller, since the choices here are spread over the whole screen.
Item choice(int row, int col, VarRef var, std::vector<ChoiceText> texts, bool wrap, unsigned flags = 0) {
  return {.kind = ItemKind::Choice,
          .row = row,
          .col = col,
          .width = var.width,
          .attr = kField,
          .flags = flags,
          .var = var,
          .choices = std::move(texts),
          .wrap = wrap,
          .choice_attr = kWin};
}
// The ends string gives the characters of the line, ends included. It differs for the one line
// that stops at an inner divider instead of the outer border.
Item hline(int row, int width, const char* ends) {
  return {.kind = ItemKind::HLine, .row = row, .col = 1, .width = width, .attr = kFrame, .text = ends};
}
// A joint is a one-character text in the frame colour, placed on a cell where lines meet or run
// on. Joints share cells with the box and the horizontal lines, so they are added after them.
Item joint(int row, int col, const char* ch) { return text(row, col, ch, kFrame); }

constexpr const char* kVert = "\xB3";
} // namespace

// Builds the whole table by value: frame, top section, fixed texts, key line, then the fields. The
// order of the fields at the end is significant twice: it is the order the form steps through, and
// recipient_fields lists them in the same order. The jumps in recipient_check also depend on it.
ScreenDecl recipient_screen(const RecipientLook& look) {
  ScreenDecl d{.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = kWin, .help = look.help};
  auto& v = d.items;
  // Frame: double outer border, single inner lines.
  v.push_back({.kind = ItemKind::Box,
               .row = 1,
               .col = 1,
               .width = 80,
               .height = 25,
               .attr = kFrame,
               .text = "double"});
  // These four lines cross the full 80 columns and divide the screen into its blocks.
  for (int r : {4, 10, 13, 23})
    v.push_back(hline(r, 80, "\xC7\xC4\xB6"));
  // Only 48 columns wide: it closes the left half above the services and ends on the divider in
  // column 48. That is why the divider is drawn at row 14 and again from row 16, leaving row 15 to
  // this line's end character.
  v.push_back(hline(15, 48, "\xC7\xC4\xB4"));
  // The divider of the top section, from the outer border down to the line on row 4. Its column
  // differs per screen: 35 on the recipient form, 56 on the one-time form.
  v.push_back(joint(1, look.joint_col, "\xD1"));
  v.push_back(joint(2, look.joint_col, kVert));
  v.push_back(joint(3, look.joint_col, kVert));
  v.push_back(joint(4, look.joint_col, "\xC1"));
  // The divider between the address and pickup blocks: it meets the lines on rows 4 and 10 and
  // fills rows 5 to 9 between them.
  v.push_back(joint(4, 52, "\xC2"));
  for (int r = 5; r <= 9; ++r)
    v.push_back(joint(r, 52, kVert));
  v.push_back(joint(10, 52, "\xC1"));
  v.push_back(joint(10, 30, "\xC3"));
  v.push_back(joint(13, 48, "\xC2"));
  v.push_back(joint(14, 48, kVert));
  for (int r = 16; r <= 22; ++r)
    v.push_back(joint(r, 48, kVert));
  v.push_back(joint(23, 48, "\xC1"));

  for (const Item& it : look.top)
    v.push_back(it);
  const Item texts[] = {
      text(4, 15, "Address Info", kTitle),
      text(4, 59, "Hold for pickup", kTitle),
      text(5, 3, "Ctry:"),
      text(5, 54, "Enter FedEx address here:"),
      text(6, 3, "Name:"),
      text(6, look.phone_prompt_col, look.phone_prompt),
      text(6, 54, "Street: (USA ONLY!)"),
      text(7, 3, "Comp:"),
      text(7, 36, "Dept:"),
      text(8, 3, "Strt:"),
      text(8, 54, "City/State:"),
      text(8, 71, "Zip:"),
      text(9, 3, "City:"),
      text(9, 28, "State:"),
      text(9, 37, "Zip:"),
      text(10, 15, "Billing Options", kTitle),
      text(11, 3, "Payment     :"),
      text(12, 3, "Acnt/Credit#:"),
      text(12, 40, "Expire date:"),
      text(14, 3, "Internal Billing Ref:"),
      text(15, 15, "Services (Choose One)", kTitle),
      text(16, 3, "Service Choice:"),
      text(14, 50, "When this program prints lab-"),
      text(15, 50, "els, it can ask you to choose"),
      text(16, 50, "special delivery options."),
      text(17, 50, "Answer 'No', and only the"),
      text(18, 50, "'DELIVER WEEKDAY' box is will"),
      text(19, 50, "checked. Answer 'None', and"),
      text(20, 50, "nothing will be checked. Ask"),
      text(21, 50, "about special delivery?"),
  };
  v.insert(v.end(), std::begin(texts), std::end(texts));
  for (const Item& it : look.keys)
    v.push_back(it);

  // Fields, in field order.
  v.push_back({.kind = ItemKind::Entry, .row = 3, .col = look.first_stop_col});
  v.push_back(choice(3, look.log_col, VAR_STR(RecRecord, LOG_AIRBILLS),
                     {{3, look.yes_col, "Yes"}, {3, look.no_col, "No"}}, true, look.log_flags));
  // The country comes before the phone and the ZIP because their checks read it to decide whether
  // the USA patterns apply.
  v.push_back(entry(5, 8, VAR_STR(RecRecord, R_COUNTRY), kLeft | kRev));
  v.push_back(named(kName, entry(6, 8, VAR_STR(RecRecord, R_NAME), kLeft)));
  v.push_back(named(kPhone, entry(6, 34, VAR_STR(RecRecord, R_PHONE), kNumLock)));
  // The company follows the name, so when its check runs the user has already had the chance to
  // fill either one.
  v.push_back(named(kCompany, entry(7, 8, VAR_STR(RecRecord, R_COMPANY), kLeft | kRev)));
  v.push_back(named(kDept, entry(7, 41, VAR_STR(RecRecord, R_DEPT), kLeft)));
  // The pickup street sits here by its screen row, in the middle of the address block. Without the
  // jumps in recipient_check the user would go from the department to the pickup street and back
  // to the street.
  v.push_back(named(kPickStreet, entry(7, 54, VAR_STR(RecRecord, H_PICK_STR), kLeft)));
  v.push_back(named(kStreet, entry(8, 8, VAR_STR(RecRecord, R_STREET), kLeft)));
  v.push_back(entry(9, 8, VAR_STR(RecRecord, R_CITY), kLeft));
  v.push_back(entry(9, 34, VAR_STR(RecRecord, R_STATE), kUpper | kLeft));
  v.push_back(named(kZip, entry(9, 41, VAR_STR(RecRecord, R_ZIP), kNumLock)));
  v.push_back(named(kPickCityState, entry(9, 54, VAR_STR(RecRecord, H_PICK_C_ST), kLeft)));
  v.push_back(entry(9, look.pickup_zip_col, VAR_STR(RecRecord, H_PICK_ZIP), kLeft));
  v.push_back(choice(11, 17, VAR_STR(RecRecord, PAYMENT),
                     {{11, 29, "Sender"},
                      {11, 37, "Recipient"},
                      {11, 48, "Third party"},
                      {11, 61, "Credit card"},
                      {11, 74, "Cash"}},
                     false));
  v.push_back(entry(12, 17, VAR_STR(RecRecord, PAYMENT_LINE), kLeft));
  v.push_back(entry(12, 53, VAR_STR(RecRecord, EXPIRE_DATE), kLeft));
  v.push_back(entry(14, 24, VAR_STR(RecRecord, INTERNAL_BIL), kLeft));
  // Fifteen texts, listed across the rows, in three columns. The longest have 15 characters, so
  // one starting in column 3 ends in column 17 and leaves one blank before column 19; the third
  // column has to end before the divider in column 48.
  v.push_back(choice(16, 19, VAR_STR(RecRecord, SERVICES),
                     {{18, 3, "Priority Letter"},
                      {18, 19, "Standard Letter"},
                      {18, 35, "Your Pkging"},
                      {19, 3, "Priority Pak"},
                      {19, 19, "Standard Pak"},
                      {19, 35, "Economy Srvc"},
                      {20, 3, "Priority Box"},
                      {20, 19, "Standard Box"},
                      {20, 35, "Govt Letter"},
                      {21, 3, "Priority Tube"},
                      {21, 19, "Standard Tube"},
                      {21, 35, "Govt Pkg"},
                      {22, 3, "Overnight Frght"},
                      {22, 19, "2-Day Frght"},
                      {22, 35, "None"}},
                     true));
  v.push_back(choice(22, 50, VAR_STR(RecRecord, DELIVERY),
                     {{22, 54, "No"}, {22, 57, "Yes"}, {22, 61, "None"}}, true));
  // The last stop and the confirmation share one place after the delivery texts. Neither has a
  // variable, so neither counts as a data field.
  v.push_back({.kind = ItemKind::Entry, .row = 22, .col = 65});
  v.push_back({.kind = ItemKind::Pause, .row = 22, .col = 65});
  return d;
}

// Runs the record check first and turns its result into screen actions, then picks the next field.
// Fields without an id fall through both switches and do nothing.
void recipient_check(FormRun& f, int field) {
  RecRecord& r = *static_cast<RecRecord*>(f.cfg.record);
  const int id = f.id(field);
  switch (check_recipient_field(r, id)) {
  case FieldCheck::Ok: break;
  case FieldCheck::Reformatted:
  // The check changed the record buffer, so the screen must be drawn again to show it. Asterisks
  // from too many digits are shown the same way and are not refused.
  case FieldCheck::TooManyDigits: f.s.display(); break;
  // No redraw is needed here, because a refused phone is left as typed.
  case FieldCheck::PhoneDigits: f.refuse(kPhone); break;
  case FieldCheck::NeedsNameOrCompany:
    // The check ran on the company, but the name is the field refused, as the first of the two
    // that could be filled.
    f.refuse(kName);
    f.s.display();
    break;
  }
  // The address runs department, street, city, state, ZIP, and only then the pickup street, pickup
  // city and pickup ZIP. None of the three fields that jump can be refused above, so a jump never
  // competes with a refusal; a new check that refuses one of them would have to skip its jump.
  switch (id) {
  case kDept: f.go(kStreet); break;
  case kZip: f.go(kPickStreet); break;
  case kPickStreet: f.go(kPickCityState); break;
  default: break;
  }
}

// Built on the first call and kept, so the form and recipient_fields work from the same table.
const ScreenDecl& recipient_form_screen() {
  static const ScreenDecl d = recipient_screen(RecipientLook{
      .help = "Upd_recp",
      .joint_col = 35,
      .top = {text(2, 10, "Update Recipient:", kTitle),
              text(2, 36, "Do wish to record a log of transactions for"),
              text(3, 36, "this recipient?"),
              {.kind = ItemKind::Display, .row = 3, .col = 4, .width = 30, .attr = kMsg, .id = kMessage}},
      .first_stop_col = 34,
      .log_col = 52,
      .yes_col = 57,
      .no_col = 62,
      .log_flags = kRev,
      .phone_prompt = "Phone :",
      .phone_prompt_col = 27,
      .pickup_zip_col = 71,
      .keys = {text(24, 7, "F1 \x1B\x12\x1A ^Home ^End Enter Esc ^Enter ^Esc F10 to view Recipient Log",
                    kKeys)},
  });
  return d;
}

void UPD_RECP(App& app) {
  FormConfig cfg;
  cfg.screen = &recipient_form_screen();
  cfg.file = &app.db.fed_to;
  cfg.record = &app.db.REC;
  cfg.reclen = sizeof app.db.REC;
  cfg.message_id = kMessage;
  // A log report started from this recipient's log covers this recipient only.
  cfg.load = [](FormRun& f) { f.app.REPORT_SCOPE.clear(); };
  cfg.check = recipient_check;
  cfg.keys = {key::F(10)};
  // The request is saved around the log menu and put back afterwards, so whatever the menu leaves
  // in FORM_REQUEST does not change what this form was asked to do.
  cfg.on_key = [](FormRun& f, int) {
    f.s.update();
    const int16_t request = f.app.FORM_REQUEST;
    f.app.proc.LOG_MENU(f.app);
    f.app.FORM_REQUEST = request;
  };
  run_form(app, cfg);
}

// The one-time label forms: an address typed on the spot, printed at once as
// one Federal Express airbill or one Express Mail label. Nothing is written
// to the recipient file; the address lives in the recipient buffer.
#include "forms/form.h"
#include "forms/forms.h"
#include "forms/items.h"
#include "forms/recipient_screen.h"

#include "core/app.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"

namespace {
using namespace form_items;
constexpr int kDate = 1, kAirbill = 2; // display ids of the header fields

// Opening: no file operation at the save step; the buffer starts empty
// only when the options say not to keep the last one-time address.
void load(FormRun& f) {
  App& app = f.app;
  app.FORM_REQUEST = request::kDone;
  if (pic::says(app.db.CTL.SAVE_ONE_TIME, "No", pic::Case::Exact)) blank(app.db.REC);
}

// The header: the airbill number and the sending date.
void refresh(FormRun& f) {
  const CtlRecord& c = f.app.db.CTL;
  f.s.show(kAirbill, pic::get(c.AIRBILL));
  f.s.show(kDate, pic::says(c.SHOW_DATE, "Yes", pic::Case::Exact)
                      ? pic::date_month_name(f.app.SEND_DATE, true)
                      : "");
}

const ScreenDecl& federal_screen() {
  using namespace recp;
  static const ScreenDecl d = recipient_screen(RecipientLook{
      .help = "One_fed",
      .joint_col = 56,
      .top = {text(2, 3, "One Time Label (Federal Express)", kTitle),
              text(2, 58, "Log this transaction?", kWin), text(3, 3, "Sending Date:", kWin),
              display(3, 17, 11, kDate, kMsg), text(3, 29, "Airbill Number:", kWin),
              display(3, 45, 11, kAirbill, kMsg)},
      .first_stop_col = 56,
      .log_col = 60,
      .yes_col = 65,
      .no_col = 70,
      .log_flags = kRev,
      .phone_prompt = "Phone:",
      .phone_prompt_col = 28,
      .pickup_zip_col = 70,
      .keys = {text(24, 22, "F1 ", kKeys), text(24, 25, "\x1B\x12\x1A", kKeys),
               text(24, 28, kFormKeys, kKeys)},
  });
  return d;
}

// Field numbers of the Express Mail one-time window.
constexpr int kWin = 0x0B, kBorder = 0x0E;

const ScreenDecl kExpressScreen{
    .row = 5,
    .col = 15,
    .rows = 17,
    .cols = 52,
    .attr = kWin,
    .shadow = true,
    .help = "One_exp",
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 51,
         .height = 16,
         .attr = kBorder,
         .text = "double"},
        {.kind = ItemKind::HLine, .row = 14, .col = 1, .width = 51, .attr = kBorder, .text = "\xC7\xC4\xB6"},
        text(2, 10, "One time Recipient (Express Mail)", 0x0A),
        text(3, 3, "Sending Date:", kWin),
        display(3, 17, 11, kDate, 0x0C),
        text(3, 29, " Airbill #:", kWin),
        display(3, 40, 11, kAirbill, 0x0C),
        text(5, 7, "Name   :", kWin),
        text(6, 7, "Phone  :", kWin),
        text(7, 7, "Company:", kWin),
        text(8, 7, "Dept   :", kWin),
        text(9, 7, "Street :", kWin),
        text(10, 7, "City   :", kWin),
        text(11, 7, "State  :", kWin),
        text(12, 7, "Zip    :", kWin),
        text(15, 8, "F1 \x18\x19 ^Home ^End Enter Esc ^Enter ^Esc", 0x0D),
        {.kind = ItemKind::Entry, .row = 3, .col = 51},
        entry(5, 15, VAR_STR(RecRecord, R_NAME), kLeft),
        entry(6, 15, VAR_STR(RecRecord, R_PHONE), kNumLock),
        entry(7, 15, VAR_STR(RecRecord, R_COMPANY), kLeft),
        entry(8, 15, VAR_STR(RecRecord, R_DEPT), kLeft),
        entry(9, 15, VAR_STR(RecRecord, R_STREET), kLeft),
        entry(10, 15, VAR_STR(RecRecord, R_CITY), kLeft),
        entry(11, 15, VAR_STR(RecRecord, R_STATE), kUpper | kLeft),
        entry(12, 15, VAR_STR(RecRecord, R_ZIP), kNumLock),
        {.kind = ItemKind::Entry, .row = 12, .col = 25},
        {.kind = ItemKind::Pause, .row = 12, .col = 25},
    }};

void run_one_time(App& app, const ScreenDecl& screen, std::function<void(FormRun&, int)> check,
                  void (*print)(App&)) {
  FormConfig cfg;
  cfg.screen = &screen;
  cfg.record = &app.db.REC; // never written to the file
  cfg.reclen = sizeof app.db.REC;
  cfg.load = load;
  cfg.refresh = refresh;
  cfg.check = std::move(check);
  // Completing the form prints one airbill or label, then the form ends;
  // one that reached no printer leaves the address on the form, to be
  // printed again.
  cfg.ending = [print](FormRun& f) {
    f.app.not_printed = false;
    print(f.app);
    f.stay = f.app.not_printed;
  };
  run_form(app, cfg);
}
} // namespace

void ONE_TIME_F(App& app) { run_one_time(app, federal_screen(), recipient_check, app.proc.CHOOSE_LABEL); }

void ONE_TIME_E(App& app) { run_one_time(app, kExpressScreen, {}, app.proc.EXP_LABEL); }

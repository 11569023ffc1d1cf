// The three Federal Express airbills. They share every step: the delivery
// answers and their window, the printer pre-open, the sender, one image, the
// log entry with the next airbill number, the Ctrl-Esc poll and the trailer;
// they differ only in their image, their window and their log text.
#include "core/app.h"
#include "core/options_hold.h"
#include "labels/airbill_images.h"
#include "labels/labels.h"
#include "labels/preview.h"
#include "labels/printed.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/ui/engine.h"
#include "platform/ui/stop_box.h"

#include <cstddef>
#include <initializer_list>
#include <optional>

namespace {

// ---- the delivery-options window

constexpr int kBody = 0x0B, kBorder = 0x0E, kTitle = 0x0A, kKeys = 0x0D, kValues = 0x0F, kChoices = 0x0E;

struct Question {
  int row;
  const char* text;
  VarRef var;
  bool day;   // "Weekday" / "Saturday" instead of "No" / "Yes"
  bool extra; // the second choice costs extra: an asterisk after it
};

ScreenDecl delivery_window(const char* help, const std::vector<Question>& questions) {
  static const std::string separator = std::string(1, cp437::DVSR) + cp437::SH + cp437::DVSL;
  static const std::string keys =
      std::string(1, cp437::ARROW_LEFT) + cp437::ARROW_UPDOWN + cp437::ARROW_RIGHT;
  ScreenDecl d{.row = 0, .col = 0, .rows = 21, .cols = 49, .attr = kBody, .help = help};
  auto text = [&](int row, int col, const char* t, int attr = kBody) {
    d.items.push_back({.kind = ItemKind::Text, .row = row, .col = col, .attr = attr, .text = t});
  };
  d.items.push_back({.kind = ItemKind::Box,
                     .row = 1,
                     .col = 1,
                     .width = 49,
                     .height = 21,
                     .attr = kBorder,
                     .text = "double"});
  text(2, 10, "Please choose a delivery option", kTitle);
  text(3, 17, "for this recipient", kTitle);
  text(5, 9, "Name   :");
  text(6, 9, "Company:");
  d.items.push_back({.kind = ItemKind::Display, .row = 5, .col = 18, .width = 18, .attr = kValues, .id = 1});
  d.items.push_back({.kind = ItemKind::Display, .row = 6, .col = 18, .width = 25, .attr = kValues, .id = 2});
  d.items.push_back(
      {.kind = ItemKind::HLine, .row = 8, .col = 1, .width = 49, .attr = kBorder, .text = separator.c_str()});
  text(8, 17, "Delivery options", kTitle);
  for (const Question& q : questions) {
    text(q.row, 3, q.text);
    Item choice{.kind = ItemKind::Choice,
                .row = q.row,
                .col = 25,
                .width = 3,
                .attr = kValues,
                .var = q.var,
                .choice_attr = kChoices};
    if (q.day)
      choice.choices = {{q.row, 30, "Weekday"}, {q.row, 39, "Saturday"}};
    else
      choice.choices = {{q.row, 30, "No"}, {q.row, 34, "Yes"}};
    d.items.push_back(choice);
    if (q.extra) text(q.row, q.day ? 47 : 37, "*");
  }
  // Reaching this stop closes the window.
  d.items.push_back({.kind = ItemKind::Entry, .row = questions.back().row, .col = 49});
  text(17, 6, "*");
  text(17, 7, "These choices represent extra charges.");
  text(18, 11, "Press F1 for more information.");
  text(20, 9, "F1 ", kKeys);
  text(20, 12, keys.c_str(), kKeys);
  text(20, 15, " ^Home ^End ^Enter Enter Esc", kKeys);
  return d;
}

using A = DeliveryAnswers;

const ScreenDecl& usa_window() {
  static const ScreenDecl d =
      delivery_window("Del_usa", {{10, "Hold for Pick-up?", VAR_STR(A, hold), false, false},
                                  {11, "Weekday or Saturday?", VAR_STR(A, day), true, true},
                                  {12, "Dangerous Goods?", VAR_STR(A, dangerous), false, true},
                                  {13, "Constant Surveilance?", VAR_STR(A, surveillance), false, true},
                                  {14, "Saturday Pick-up?", VAR_STR(A, sat_pickup), false, true},
                                  {15, "Holiday Delivery?", VAR_STR(A, holiday), false, true}});
  return d;
}

const ScreenDecl& intl_window() {
  static const ScreenDecl d =
      delivery_window("Del_intl", {{10, "Hold for Pick-up?", VAR_STR(A, hold), false, false},
                                   {11, "Weekday or Saturday?", VAR_STR(A, day), true, true},
                                   {12, "Dangerous Goods?", VAR_STR(A, dangerous), false, true},
                                   {14, "Saturday Pick-up?", VAR_STR(A, sat_pickup), false, true}});
  return d;
}

// The user answers; the window has no cancel. Ctrl-Enter takes every
// question as shown; the stop after the last question closes the window.
void ask_delivery(App& app, const ScreenDecl& decl, DeliveryAnswers& answers) {
  ScreenRun s(app.pf, decl, &answers);
  s.show(1, pic::get(app.db.REC.R_NAME));
  s.show(2, pic::get(app.db.REC.R_COMPANY));
  s.alert(key::CtrlEnter);
  for (;;) {
    int f = s.accept();
    if (s.key() == key::CtrlEnter && !s.completing()) {
      s.complete();
      continue;
    }
    if (f == s.fields()) return;
    if (s.key() == key::Esc && f == 1) s.select(1); // nothing to go back to
  }
}

// ---- the forms

struct LogText {
  Show when;
  const char* text;
};

struct Airbill {
  const char* name; // in the preview
  const FormImage& image;
  const ScreenDecl& (*window)();
  std::vector<LogText> log;
};

const Airbill kUsa{"USA airbill",
                   kUsaAirbill,
                   usa_window,
                   {{Show::Hold, " Hold P/U"},
                    {Show::Weekday, " Del. Wkday"},
                    {Show::Saturday, " Del. Sat."},
                    {Show::Dangerous, " Dangerous"},
                    {Show::Surveillance, " CSS"},
                    {Show::SaturdayPickup, " Sat P/U"},
                    {Show::Holiday, " Holiday Del."}}};

const std::vector<LogText> kIntlLog{{Show::Hold, " Hold P/U"},
                                    {Show::Weekday, " Del. Wkday"},
                                    {Show::Saturday, " Del. Sat."},
                                    {Show::Dangerous, " Dangerous"},
                                    {Show::SaturdayPickup, " Sat P/U"}};
const Airbill kIntl{"International airbill", kIntlAirbill, intl_window, kIntlLog};
const Airbill kCanada{"Canada airbill", kCanadaAirbill, intl_window, kIntlLog};

// ---- logging

int64_t airbill_value(const CtlRecord& c) {
  int64_t v = 0;
  for (char ch : pic::get(c.AIRBILL))
    if (ch >= '0' && ch <= '9') v = v * 10 + (ch - '0');
  return v;
}

// Undoes the change in hand and tells the user; the options buffer goes back
// to what the file holds.
void log_failed(App& app, FileChange& change, const CtlRecord& reread, const char* prefix) {
  change.undo();
  app.db.CTL = reread;
  stop_box(app.pf, prefix + app.pf.err.text, app.pf.err.detail);
}

// The log entry and the next airbill number, as one change: the number is
// read under a hold and the log record and the advanced number are committed
// together, so two stations never hand out the same number and a crash never
// leaves a logged number behind to be handed out again.
void log_airbill(App& app, const Airbill& form, const FormInputs& in) {
  RecRecord& REC = app.db.REC;
  LogRecord& LOG = app.db.LOG;
  CtlRecord& CTL = app.db.CTL;
  blank(LOG);
  LOG.REC_NUM = REC.REC_NUM;
  pic::put(LOG.NAME, pic::get(REC.R_NAME));
  pic::put(LOG.COMPANY, pic::get(REC.R_COMPANY));
  if (pic::says(CTL.SHOW_DATE, "Yes", pic::Case::Exact)) pic::put(LOG.DATE, pic::get(CTL.LABEL_DATE));
  pic::put(LOG.SERVICE, pic::get(REC.SERVICES));

  const CtlRecord before = CTL;
  std::optional<FileChange> change;
  if (!begin_and_hold_options(app, change)) {
    ErrorState e = app.pf.err;
    CTL = before;
    stop_box(app.pf, "Ctl: " + e.text, e.detail);
    return;
  }
  const CtlRecord reread = CTL;
  pic::put(LOG.AIRBILL, pic::get(CTL.AIRBILL));
  pic::put(LOG.PAYMENT, pic::get(REC.PAYMENT));
  pic::put(LOG.INTERNAL_BIL, pic::get(REC.INTERNAL_BIL));
  pic::put(LOG.FORM, pic::get(CTL.FORM));
  std::string delivery;
  for (const LogText& t : form.log)
    if (mark_holds(t.when, in)) delivery += t.text;
  pic::put(LOG.DELIVERY, delivery);

  app.db.fed_log.add(&LOG);
  if (app.pf.err.failed()) return log_failed(app, *change, reread, "Log: ");
  pic::put(CTL.AIRBILL, pic::pattern_number("###########", airbill_value(CTL) + CTL.INCREMENT));
  app.db.fed_ctl.put(&CTL);
  if (app.pf.err.failed()) return log_failed(app, *change, reread, "Ctl: ");
  change->commit();
  if (app.pf.err.failed()) {
    ErrorState e = app.pf.err;
    app.db.fed_ctl.release();
    CTL = reread;
    stop_box(app.pf, "Ctl: " + e.text, e.detail);
  }
}

// ---- one airbill

// An options record of an older program may hold an increment of 0: every
// logged airbill would carry the same number. Such an airbill is not
// printed: a batch stops at it with its marks kept, and a one-time form
// keeps its address, as for an airbill no printer took.
bool increment_refused(App& app) {
  const CtlRecord& CTL = app.db.CTL;
  if (CTL.INCREMENT != 0 || !pic::says(app.db.REC.LOG_AIRBILLS, "Yes", pic::Case::Exact) ||
      is_console(pic::rtrim(pic::get(CTL.DEVICE))))
    return false;
  app.not_printed = true;
  notice_box(app.pf, "Ctl: AIRBILL INCREMENT IS 0",
             "Nothing was printed. Set \"Airbill increments by\" in Edit Program Options.");
  return true;
}

void print_airbill(App& app, const Airbill& form) {
  Platform& pf = app.pf;
  RecRecord& REC = app.db.REC;
  CtlRecord& CTL = app.db.CTL;
  if (increment_refused(app)) return;

  DeliveryAnswers answers = initial_answers();
  if (pic::says(REC.DELIVERY, "Yes", pic::Case::Exact))
    ask_delivery(app, form.window(), answers);
  else if (pic::says(REC.DELIVERY, "No", pic::Case::Exact))
    pic::put(answers.day, 3, "Wee");
  else if (pic::says(REC.DELIVERY, "Non", pic::Case::Exact))
    pic::put(answers.day, 3, "Non");

  app.PRINT_DEVICE = pic::rtrim(pic::get(CTL.DEVICE));
  app.not_printed = false;
  KeyedFile::clear(decl::FED_FROM, &app.db.FED, KeyedFile::Fill::Low);
  // The console: the airbill is shown, not printed, logged or numbered.
  const bool preview = is_console(app.PRINT_DEVICE);
  DeviceTrouble trouble;
  DeviceSink printer; // the pre-open's device: the airbill is one job on it
  if (!preview) {
    printer = pre_open(pf.devices, pf.err, app.PRINT_DEVICE);
    trouble.note(pf.err);
  }

  app.db.fed_from.get(1, &app.db.FED);
  const CtlRecord ctl = CTL; // the image shows the options as they were when it was filled
  const FormInputs in{REC, app.db.FED, app.db.EXP, ctl, app.SEND_DATE, answers};
  const std::vector<std::string> values = form_values(form.image, in);
  if (preview) return preview_forms(app, form_preview(form.image, values), form.name);
  const ReportSection image = form_section(form.image);
  static const ReportSection kTrailer{0, {}};

  // Nothing comes between the first byte of the form and its end-of-form
  // feed, not even the end of the program: a form that was begun reaches the
  // printer whole.
  FormPolls polls(pf);
  {
    AppendPrefix plus(app.PRINT_DEVICE);
    ErrorState dev;
    Report report(pf.devices, dev);
    report.open(std::move(printer), app.PRINT_DEVICE, ReportDecl{form.image.page_length});
    report.print(image, values);
    app.REPORT_LINE = report.line();
    app.REPORT_PAGE = report.page();
    if (!polls.ctrl_esc()) {
      report.print(kTrailer);
      polls.ctrl_esc();
    }
    report.close();
    trouble.landed(report, dev);
  }
  // Logged and numbered once a printer took it, and only then.
  const bool logged = pic::says(REC.LOG_AIRBILLS, "Yes", pic::Case::Exact);
  if (logged && trouble.printed()) log_airbill(app, form, in);
  polls.finish();
  tell_form_trouble(app, trouble, form.name, logged);
}

} // namespace

void FED_LABEL(App& app) { print_airbill(app, kUsa); }
void INTL_LABEL(App& app) { print_airbill(app, kIntl); }
void CANADA_LABEL(App& app) { print_airbill(app, kCanada); }

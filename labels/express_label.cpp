// The Express Mail label: one label on its own 25-line page for every Express
// Mail sender, in name order (the sender form keeps exactly one).
#include "core/app.h"
#include "labels/airbill_images.h"
#include "labels/labels.h"
#include "labels/preview.h"
#include "labels/printed.h"
#include "platform/text/field.h"

namespace {
constexpr const char* kForm = "Express Mail label";
}

void EXP_LABEL(App& app) {
  Platform& pf = app.pf;
  DataFiles& db = app.db;

  app.PRINT_DEVICE = pic::rtrim(pic::get(db.CTL.DEVICE));
  app.not_printed = false;
  KeyedFile::clear(decl::FED_MAIL, &db.EXP, KeyedFile::Fill::Low);
  // The console: the labels are shown, not printed.
  const bool preview = is_console(app.PRINT_DEVICE);
  DeviceTrouble trouble;
  DeviceSink printer; // the pre-open's device: the labels are one job on it
  if (!preview) {
    printer = pre_open(pf.devices, pf.err, app.PRINT_DEVICE);
    trouble.note(pf.err);
  }

  db.fed_mail.set(keys::EXP_BY_F_NAME);
  auto next_sender = [&] {
    if (db.fed_mail.eof()) return false;
    db.fed_mail.next(&db.EXP);
    return !pf.err.failed();
  };
  bool sender = next_sender();

  const DeliveryAnswers none = initial_answers();
  if (preview) {
    std::vector<std::string> lines;
    for (; sender; sender = next_sender()) {
      const FormInputs in{db.REC, db.FED, db.EXP, db.CTL, app.SEND_DATE, none};
      for (std::string& line : form_preview(kExpressLabel, form_values(kExpressLabel, in)))
        lines.push_back(std::move(line));
    }
    return preview_forms(app, lines, kForm);
  }
  const ReportSection image = form_section(kExpressLabel);
  static const ReportSection kTrailer{0, {}};
  FormPolls polls(pf); // the program ends, if asked to meanwhile, once the labels are whole
  {
    AppendPrefix plus(app.PRINT_DEVICE);
    ErrorState dev;
    Report report(pf.devices, dev);
    report.open(std::move(printer), app.PRINT_DEVICE, ReportDecl{kExpressLabel.page_length});
    bool aborted = false;
    while (sender) {
      const FormInputs in{db.REC, db.FED, db.EXP, db.CTL, app.SEND_DATE, none};
      report.print(image, form_values(kExpressLabel, in));
      app.REPORT_LINE = report.line();
      app.REPORT_PAGE = report.page();
      if ((aborted = polls.ctrl_esc())) break;
      sender = next_sender();
    }
    if (!aborted) {
      report.print(kTrailer);
      polls.ctrl_esc();
    }
    report.close();
    trouble.landed(report, dev);
  }
  polls.finish();
  tell_form_trouble(app, trouble, kForm, false);
}

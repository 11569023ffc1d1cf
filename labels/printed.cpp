/*
 * Words what the user is told from the REC buffer as it stands at the call, so REC must still hold
 * the recipient just printed. The App::not_printed set here is what makes the batch break off.
 */
#include "labels/printed.h"

#include "core/app.h"
#include "platform/text/field.h"

std::string form_for_recipient(const App& app, const std::string& form) {
  const RecRecord& r = app.db.REC;
  std::string who = pic::trim(pic::get(r.R_NAME));
  const std::string company = pic::trim(pic::get(r.R_COMPANY));
  if (!company.empty()) who += (who.empty() ? "" : ", ") + company;
  return form + " for " + who;
}

void tell_form_trouble(App& app, const DeviceTrouble& t, const std::string& form, bool logged) {
  app.not_printed = !t.printed();
  if (!app.not_printed) return tell_device_trouble(app.pf, t, app.PRINT_DEVICE);
  std::string detail = t.landing == Landing::Part ? "Not printed whole" : "Not printed";
  detail += std::string(logged ? ", not logged: " : ": ") + form_for_recipient(app, form);
  if (app.batch_left > 0) {
    const std::string what = form.ends_with("airbill") ? " airbill" : " label";
    // The failed airbill is still counted in batch_left: with 3 left the notice ends "3 airbills
    // are still marked."
    detail += "\nThe batch stopped here: " + std::to_string(app.batch_left) + what +
              (app.batch_left == 1 ? " is" : "s are") + " still marked.";
  }
  tell_device_trouble(app.pf, t, app.PRINT_DEVICE, detail);
}

// The one entry for printing a Federal Express airbill: the options' form
// choice picks the airbill. Any other form text prints nothing.
#include "core/app.h"
#include "labels/labels.h"
#include "platform/text/field.h"

void CHOOSE_LABEL(App& app) {
  const CtlRecord& c = app.db.CTL;
  const std::string form = pic::upper(pic::rtrim(pic::get(c.FORM)));
  if (form == "USA ONLY")
    FED_LABEL(app);
  else if (form == "INTL. AIRBILL")
    INTL_LABEL(app);
  else if (form == "CANADA ONLY")
    CANADA_LABEL(app);
}

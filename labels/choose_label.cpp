// The one entry for printing a Federal Express airbill: the options' form
// choice picks the airbill. Any other form text prints nothing.
#include "core/app.h"
#include "labels/labels.h"
#include "platform/text/field.h"

void CHOOSE_LABEL(App& app) {
  const CtlRecord& c = app.db.CTL;
  if (pic::says(c.FORM, "USA ONLY", pic::Case::Any))
    FED_LABEL(app);
  else if (pic::says(c.FORM, "INTL. AIRBILL", pic::Case::Any))
    INTL_LABEL(app);
  else if (pic::says(c.FORM, "CANADA ONLY", pic::Case::Any))
    CANADA_LABEL(app);
}

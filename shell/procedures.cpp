// The table through which the subsystems call each other's procedures.
#include "core/app.h"
#include "forms/forms.h"
#include "labels/labels.h"
#include "logs/logs.h"
#include "shell/shell.h"

void install_procedures(App& app) {
  app.proc.UPD_RECP = UPD_RECP;
  app.proc.LOG_MENU = LOG_MENU;
  app.proc.CHOOSE_LABEL = CHOOSE_LABEL;
  app.proc.EXP_LABEL = EXP_LABEL;
  app.proc.VIEW_ = VIEW_;
  app.proc.VIEW_FORM = VIEW_FORM;
}

#include "labels/preview.h"

#include "core/app.h"
#include "labels/printed.h"
#include "platform/base/temp_file.h"
#include "platform/screen/keys.h"
#include "platform/ui/stop_box.h"

void preview_forms(App& app, const std::vector<std::string>& lines, const std::string& form) {
  Platform& pf = app.pf;
  // A file of this station's own without a name: it goes with the preview,
  // or with the process, however it ends (the image holds card numbers).
  TempFile file("#CON#", ".$$$");
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  pf.err.set(file.is_open() ? file.write(text) : file.error());
  if (pf.err.failed()) return stop_box(pf, "Preview: " + pf.err.text);
  const int k =
      app.proc.VIEW_FORM(app, file.fd(), "Esc: next  ^Esc: stop   " + form_for_recipient(app, form));
  if (k == key::CtrlEsc) app.batch_stopped = true;
}

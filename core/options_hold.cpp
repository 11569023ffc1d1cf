#include "core/options_hold.h"

#include "core/app.h"

bool begin_and_hold_options(App& app) {
  Platform& pf = app.pf;
  const int64_t since = seconds_of(pf.clock.now());
  struct Over {
    FileService& files;
    bool waited = false;
    ~Over() {
      if (waited) files.wait_over();
    }
  } over{pf.files};
  for (;;) {
    pf.files.begin();
    if (!pf.err.failed()) {
      app.db.fed_ctl.hold_get(1, &app.db.CTL);
      if (!pf.err.failed()) return true;
      ErrorState e = pf.err;
      pf.files.rollback();
      app.db.fed_ctl.release();
      pf.err = e;
    }
    const bool busy = pf.err.code == err::RecordHeld || pf.err.code == err::FileAlreadyLocked;
    if (!busy || seconds_of(pf.clock.now()) - since > pf.files.hold_limit() + 10) return false;
    over.waited = true;
    if (!pf.files.wait_turn(since)) {
      pf.err.set(err::RecordHeld); // given up: nothing written
      return false;
    }
  }
}

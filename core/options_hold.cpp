/*
 * Tries to begin the change and hold the record until both succeed, an error other than a busy
 * file comes, or time runs out; success leaves the change open for the caller.
 */
#include "core/options_hold.h"

#include "core/app.h"

bool begin_and_hold_options(App& app, std::optional<FileChange>& change) {
  Platform& pf = app.pf;
  const int64_t since = seconds_of(pf.clock.now());
  struct Over {
    FileService& files;
    bool waited = false;
    // Runs on every return, so a wait is closed on success and failure alike.
    ~Over() {
      if (waited) files.wait_over();
    }
  } over{pf.files};
  for (;;) {
    change.emplace(pf.files, std::initializer_list<KeyedFile*>{&app.db.fed_ctl});
    if (!pf.err.failed()) {
      app.db.fed_ctl.hold_get(1, &app.db.CTL);
      if (!pf.err.failed()) return true;
      change->undo();
    }
    const bool busy = pf.err.code == err::RecordHeld || pf.err.code == err::FileAlreadyLocked;
    // With a hold limit of 60, a busy try at 70 seconds still waits; at 71 it gives up.
    if (!busy || seconds_of(pf.clock.now()) - since > pf.files.hold_limit() + 10) return false;
    over.waited = true;
    if (!pf.files.wait_turn(since)) {
      pf.err.set(err::RecordHeld); // given up: nothing written
      return false;
    }
  }
}

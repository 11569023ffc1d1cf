// Options record 1 held for a change: the steps that every writer of the
// options which must not lose another station's change shares (a logged
// airbill advancing the number, the start dating the record).
#pragma once
#include <optional>

#include "platform/store/keyed_file.h"

struct App;

// Begins `change` and, inside it, holds options record 1 and reads it again
// into app.db.CTL. Another station's hold is waited out (it ends, or grows
// stale and is taken over); the wait happens outside the change, so that the
// other station can finish. False with pf.err set on failure (nothing begun,
// nothing held).
bool begin_and_hold_options(App& app, std::optional<FileChange>& change);

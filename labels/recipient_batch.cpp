// The batch of the recipient list: recipients marked with F5 (one airbill)
// or Shift-F5 (a number of copies), and the batch printed from the marks.
#include "core/core.h"
#include "labels/recipient_visit.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"

namespace recp {

namespace {

constexpr char kMarkOne = cp437::TRIANGLE_RIGHT; // marked with F5
constexpr char kMarkCopies = '#';                // given a number of copies

// The copies window for Shift-F5.
struct CopiesVar {
  int16_t copies;
};
const ScreenDecl kCopiesWindow{
    .row = 11,
    .col = 42,
    .rows = 6,
    .cols = 25,
    .attr = kBase,
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 25,
         .height = 6,
         .attr = kFrame,
         .text = "single"},
        {.kind = ItemKind::Text, .row = 3, .col = 3, .attr = kLabel, .text = "Number of Copies:"},
        {.kind = ItemKind::Entry,
         .row = 3,
         .col = 21,
         .width = 3,
         .attr = kValue,
         .pic = {Pic::Number},
         .var = VAR_SHORT(CopiesVar, copies)},
        {.kind = ItemKind::Text, .row = 5, .col = 8, .attr = kKeyLine, .text = "Esc to Abort"},
    }};

// The page rows hold copies of the marks, which are kept by record number, so they are brought up
// to date before the rows are drawn.
void refresh_marks(Visit& v) {
  for (Row& r : v.page.rows)
    r.mark = mark_of(v, r.recno);
}

// After marking, the highlight moves down one row as if Down were typed.
void move_down(Visit& v) {
  refresh_marks(v);
  show_rows(v);
  show_counters(v);
  PUTKBD(v.app, keystrokes({key::Down}));
}

} // namespace

// Unmarking takes off every copy the mark held: for a recipient given 3 copies, n_airbills falls
// by 3 and n_marked by 1.
void toggle_mark(Visit& v) {
  const int32_t recno = v.page.highlighted().recno;
  auto it = v.marked.find(recno);
  if (it == v.marked.end()) {
    v.marked[recno] = Mark{kMarkOne, 1};
    ++v.n_marked;
    ++v.n_airbills;
  } else {
    --v.n_marked;
    v.n_airbills -= it->second.copies;
    v.marked.erase(it);
  }
  move_down(v);
}

// The window starts at the copies already marked, or 0. Escaping leaves the mark as it was, while
// entering 0 removes it.
void ask_copies(Visit& v) {
  const int32_t recno = v.page.highlighted().recno;
  auto it = v.marked.find(recno);
  CopiesVar var{int16_t(it == v.marked.end() ? 0 : it->second.copies)};
  bool escaped;
  {
    ScreenRun w(v.app.pf, kCopiesWindow, &var);
    w.alert(key::Esc);
    w.alert(key::CtrlEsc);
    w.accept();
    escaped = w.key() == key::Esc || w.key() == key::CtrlEsc;
  }
  const int copies = escaped ? 0 : var.copies;
  if (copies > 0) {
    if (it == v.marked.end()) {
      v.marked[recno] = Mark{kMarkCopies, int16_t(copies)};
      ++v.n_marked;
      v.n_airbills += copies;
    } else {
      // Only the difference is added, as the old copies are already in the total: going from 2
      // copies to 5 adds 3.
      v.n_airbills += copies - it->second.copies;
      it->second = Mark{kMarkCopies, int16_t(copies)};
    }
  } else if (!escaped && it != v.marked.end()) {
    --v.n_marked;
    v.n_airbills -= it->second.copies;
    v.marked.erase(it);
  }
  move_down(v);
}

void print_batch(Visit& v) {
  App& app = v.app;
  app.batch_stopped = app.not_printed = false;
  auto it = v.marked.begin();
  // The mark is erased only when its recipient is done with, so a break leaves it in place.
  for (; it != v.marked.end(); it = v.marked.erase(it)) {
    const int32_t recno = it->first;
    Mark& m = it->second;
    v.f.get(recno, &app.db.REC);
    const bool there = app.pf.err.code != err::RecordNotFound;
    if (there) CHKERR(app, tag(__LINE__));
    // The count is lowered in the mark itself, so a failure keeps just the copies still to print:
    // of 3 copies with the second failing, 2 stay marked. A deleted recipient's copies are counted
    // off too, which keeps the totals right.
    for (; m.copies > 0 && !app.batch_stopped; --m.copies) {
      app.batch_left = v.n_airbills;
      if (there) v.proc(app); // a recipient deleted meanwhile is not printed
      if (app.not_printed) break;
      --v.n_airbills;
      show_counters(v);
    }
    if (app.batch_stopped || app.not_printed) break;
    --v.n_marked;
    show_counters(v);
  }
  app.batch_left = 0;
  // A batch that ran out or was stopped by the user drops its marks. One that failed to print
  // keeps them, so Enter can resume it.
  if (!app.not_printed || it == v.marked.end()) {
    v.marked.clear();
    v.n_marked = v.n_airbills = 0;
  }
  // Both flags, like batch_left above, are cleared so that a later single airbill is not taken for
  // part of this batch.
  app.batch_stopped = app.not_printed = false;
  show_counters(v);
  v.page.first_page();
}

} // namespace recp

// The unexpected-error box.
#include "core/app.h"
#include "core/core.h"
#include "platform/ui/engine.h"

namespace {
// Ids of the two fields filled while the box is up; the fixed texts need none.
enum { kErrorText = 1, kLocation = 2 };
constexpr int kText = attr_of(14, 4);

// Item positions count from 1 inside the window. The window is 15 rows by 47 columns but its frame
// only 14 by 46, which leaves the last row and the last column free for the shadow that CHKERR
// colours.
const ScreenDecl kErrorBox{
    .row = 7,
    .col = 18,
    .rows = 15,
    .cols = 47,
    .attr = attr_of(7, 4),
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 46,
         .height = 14,
         .attr = attr_of(15, 4),
         .text = "double"},
        {.kind = ItemKind::Text,
         .row = 2,
         .col = 4,
         .attr = kText,
         .text = "An unexpected error has occurred."},
        {.kind = ItemKind::Text, .row = 2, .col = 39, .attr = kText, .text = "Write"},
        {.kind = ItemKind::Text, .row = 3, .col = 4, .attr = kText, .text = "down the information"},
        {.kind = ItemKind::Text, .row = 3, .col = 25, .attr = kText, .text = "contained"},
        {.kind = ItemKind::Text, .row = 3, .col = 35, .attr = kText, .text = "in"},
        {.kind = ItemKind::Text, .row = 3, .col = 38, .attr = kText, .text = "the"},
        {.kind = ItemKind::Text, .row = 4, .col = 4, .attr = kText, .text = "box below"},
        {.kind = ItemKind::Text,
         .row = 4,
         .col = 13,
         .attr = kText,
         .text = ", where this error occurred, and"},
        {.kind = ItemKind::Text,
         .row = 5,
         .col = 4,
         .attr = kText,
         .text = "and please contact the author at the add-"},
        {.kind = ItemKind::Text,
         .row = 6,
         .col = 4,
         .attr = kText,
         .text = "ress listed in the documentation."},
        {.kind = ItemKind::Box,
         .row = 8,
         .col = 7,
         .width = 34,
         .height = 4,
         .attr = attr_of(0, 7),
         .text = "single"},
        {.kind = ItemKind::Area, .row = 9, .col = 8, .width = 32, .height = 2, .attr = attr_of(0, 7)},
        {.kind = ItemKind::Display, .row = 9, .col = 9, .width = 30, .attr = attr_of(1, 7), .id = kErrorText},
        {.kind = ItemKind::Display, .row = 10, .col = 9, .width = 30, .attr = attr_of(1, 7), .id = kLocation},
        {.kind = ItemKind::Text,
         .row = 13,
         .col = 10,
         .attr = attr_of(11, 4),
         .text = "Press any key to exit to DOS"},
    }};
} // namespace

// Callers can go on without a test of their own: either nothing had failed, or the exception
// leaves them too. The text is copied before the window opens, so the box and the exit message
// give the same error whatever drawing does to pf.err.
void CHKERR(App& app, std::string_view location) {
  Platform& pf = app.pf;
  if (!pf.err.failed()) return;
  std::string text = pf.err.text;
  ScreenRun box(pf, kErrorBox);
  // The shadow band inside the window: blanks recoloured.
  pf.screen.recolour(box.row() + 14, box.col() + 1, 1, 45, 0x08);
  // The bottom band covers columns 2 to 46 of row 15, this one rows 2 to 15 of column 47, so they
  // meet at the corner without overlapping.
  pf.screen.recolour(box.row() + 1, box.col() + 46, 14, 1, 0x08);
  // Cut to the field's width of 30; the exit message below keeps the whole text.
  box.show(kErrorText, text.substr(0, 30));
  box.show(kLocation, std::string(location.substr(0, 25)));
  for (int i = 0; i < 3; ++i)
    pf.beep();
  // Whichever key comes is dropped; the wait only keeps the box up until it has been read.
  pf.kbd.wait();
  // The program ends as GO_DOS ends it, but as a failure, and says why once
  // the terminal is back.
  std::string why = "An unexpected error has occurred: " + text;
  // An empty location adds no brackets.
  if (!location.empty()) why += " (" + std::string(location.substr(0, 25)) + ")";
  // Thrown while `box` is still in scope, so unwinding destroys it before any handler further up
  // runs.
  throw ProgramEnd{1, why};
}

// Printer selection: the printer definitions of PRINTCTL.DAT in name order,
// and the two printer codes of the options taken from the one chosen.
#include "core/app.h"
#include "core/core.h"
#include "core/key_order.h"
#include "data/files.h"
#include "logs/logs.h"
#include "platform/print/code_text.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/ui/engine.h"
#include "platform/ui/page_list.h"
#include "platform/ui/stop_box.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kPageRows = 15;
constexpr int kRowWidth = 38; // the bar covers window columns 2 to 39
constexpr int kSlot10Cpi = 1;
constexpr int kSlotUncompressed = 8;

// ---- the list window ----

constexpr int kBase = attr_of(7, 1);
constexpr int kFrame = attr_of(15, 1);
constexpr int kTitle = attr_of(14, 1);
constexpr int kKeys = attr_of(13, 1);
constexpr int kBar = attr_of(0, 7);
enum Field { kList = 1 };

// 22 x 41 with its shadow: the frame takes 21 x 40, the last row and column
// are the shadow band.
const ScreenDecl kListWindow{
    .row = 2,
    .col = 21,
    .rows = 22,
    .cols = 41,
    .attr = kBase,
    .shadow = true,
    .help = "Prin_hlp",
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 40,
         .height = 21,
         .attr = kFrame,
         .text = "double"},
        {.kind = ItemKind::Text, .row = 2, .col = 13, .attr = kTitle, .text = "Select a Printer"},
        {.kind = ItemKind::HLine, .row = 3, .col = 1, .width = 40, .attr = kFrame, .text = "\xC7\xC4\xB6"},
        {.kind = ItemKind::Text, .row = 20, .col = 4, .attr = kKeys, .text = "F1 "},
        {.kind = ItemKind::Text, .row = 20, .col = 7, .attr = kKeys, .text = "\x18\x19"},
        {.kind = ItemKind::Text, .row = 20, .col = 9, .attr = kKeys, .text = " PgUp PgDn Home End Enter Esc"},
        // Field 1: the 15 rows; the number at column 3, the name at 9.
        {.kind = ItemKind::List,
         .row = 4,
         .col = 2,
         .width = kRowWidth,
         .height = kPageRows,
         .attr = kBase,
         .hi_attr = kBar},
    }};

// ---- the page ----

struct Row {
  int16_t number;
  char name[sizeof(PriRecord::NAME)];
  int32_t recno;
};
using Page = PageList<Row>;

struct Lister {
  App& app;
  KeyedFile& f;
  Page page{kPageRows};
};

std::string tag(int line) { return "SHOW_PRINT/" + std::to_string(line); }

Row row_of(const PriRecord& p, int32_t recno) {
  Row r{};
  r.number = p.NUMBER;
  std::memcpy(r.name, p.NAME, sizeof r.name);
  r.recno = recno;
  return r;
}

PriRecord key_of(const Row& r) {
  PriRecord p;
  blank(p);
  std::memcpy(p.NAME, r.name, sizeof p.NAME);
  return p;
}

std::string row_text(const Row& r) {
  std::string t(kRowWidth, ' ');
  t.replace(1, 4, pic::number(r.number, 4, false));
  t.replace(7, sizeof r.name, r.name, sizeof r.name);
  return t;
}

// The rows are the definitions in the order of PRI:P_NAME_KEY.
Page::Source source_of(Lister& l) {
  return key_order<PriRecord, Row>(
      l.app, l.f, keys::PRI_P_NAME_KEY, key_of, [&l](const PriRecord& p) { return row_of(p, l.f.recno()); },
      tag(__LINE__));
}

bool has_name(const PriRecord& p) {
  return std::any_of(std::begin(p.NAME), std::end(p.NAME), [](char c) { return c != ' ' && c != '\0'; });
}

// The first page: around the definition in the PRI buffer (the one chosen
// before in this run), with the one before it on top; the first page when
// none has been chosen yet.
void first_page(Lister& l) {
  const PriRecord& last = l.app.db.PRI;
  if (!has_name(last)) return l.page.first_page();
  Row probe = row_of(last, 0);
  l.page.source.seek(Page::Seek::At, &probe);
  Row at;
  if (l.page.source.read(true, at))
    l.page.page_around(at);
  else
    l.page.last_page();
}

// The highlighted definition into the PRI buffer; false when another
// station removed it meanwhile.
bool take_highlighted(Lister& l) {
  l.f.get(l.page.highlighted().recno, &l.app.db.PRI);
  if (l.app.pf.err.code == err::RecordNotFound) return false;
  CHKERR(l.app, tag(__LINE__));
  return true;
}

std::string slot(const PriRecord& p, int n) { return pic::get(p.CODES[n - 1]); }

} // namespace

void SHOW_PRINT(App& app) {
  const int16_t asked = app.FORM_REQUEST;
  ScreenRun s(app.pf, kListWindow);
  s.hide_cursor();
  s.alert(key::CtrlEsc);
  Lister l{app, app.db.printctl};
  l.page.source = source_of(l);
  first_page(l);
  for (;;) {
    if (l.page.empty()) break; // no definitions at all
    l.page.show(s, kList, kRowWidth, row_text);
    s.select(kList);
    s.accept();
    const int k = s.key();
    l.page.bar = s.list_bar(kList);
    if (k == key::Esc || k == key::CtrlEsc) break;
    if (k == key::Enter) {
      if (!take_highlighted(l)) {
        l.page.rebuild();
        continue;
      }
      app.FORM_REQUEST = request::kDone;
      return;
    }
    l.page.move(k); // Ins, Del and Ctrl-Enter change nothing
  }
  l.page.rows.clear();
  app.FORM_REQUEST = asked;
}

// The codes go into options record 1 under a hold, read again under it, so
// that an airbill number another station committed meanwhile is kept.
void SEL_PRINTER(App& app) {
  app.FORM_REQUEST = request::kChoose;
  SHOW_PRINT(app);
  if (app.FORM_REQUEST != request::kDone) return;
  const PriRecord& PRI = app.db.PRI;
  const std::string cpi = decode_code_text(slot(PRI, kSlot10Cpi));
  const std::string uncompressed = decode_code_text(slot(PRI, kSlotUncompressed));

  KeyedFile& ctl = app.db.fed_ctl;
  CtlRecord& CTL = app.db.CTL;
  const CtlRecord before = CTL;
  ctl.hold_get(1, &CTL);
  if (app.pf.err.failed()) {
    const ErrorState e = app.pf.err;
    CTL = before;
    stop_box(app.pf, "Ctl: " + e.text, e.detail);
    return;
  }
  const CtlRecord stored = CTL;
  pic::put(CTL.CODE_10CPI, cpi);
  pic::put(CTL.CODE_UNCOMP, uncompressed);
  ctl.put(&CTL);
  if (app.pf.err.failed()) {
    const ErrorState e = app.pf.err;
    ctl.release();
    CTL = stored;
    stop_box(app.pf, "Ctl: " + e.text, e.detail);
    return;
  }
  ctl.release();
}

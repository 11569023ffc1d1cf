// The recipient list: browse FED_TO.DAT in name or company order, maintain
// recipients through the recipient form, and choose recipients (one, or a
// marked batch with copies) for the airbill and label printers.
//
// The page holds only the rows shown. Every move positions the file at a row
// it knows (key value and record number) and reads at most a page on from
// there, so no step depends on the size of the file.
#include "labels/recipient_list.h"

#include "core/app.h"
#include "core/core.h"
#include "core/key_order.h"
#include "data/files.h"
#include "labels/labels.h"
#include "labels/recipient_visit.h"
#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/ui/engine.h"
#include "platform/ui/page_list.h"
#include "platform/ui/stop_box.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace recp {

std::string tag(int line) { return "LOOK_RECP/" + std::to_string(line); }

char mark_of(const Visit& v, int32_t recno) {
  auto it = v.marked.find(recno);
  return it == v.marked.end() ? ' ' : it->second.ch;
}

namespace {

// Records that cannot be read are passed over; the user is told once of each.
void tell_damaged(Visit& v) {
  for (int32_t recno : v.f.take_damaged())
    stop_box(v.app.pf, "Fed_to: record " + std::to_string(recno) + " is damaged; skipped");
}

std::string row_text(const Row& r) {
  std::string t(50, ' ');
  t[1] = r.mark;
  t.replace(3, sizeof r.name, r.name, sizeof r.name);
  t.replace(24, sizeof r.company, r.company, sizeof r.company);
  return t;
}

} // namespace

void show_rows(Visit& v) {
  tell_damaged(v);
  v.page.show(v.s, kList, 50, row_text);
}

void show_counters(Visit& v) {
  v.s.show(kMarked, pic::number(v.n_marked, 7, true));
  v.s.show(kAirbills, pic::number(v.n_airbills, 7, true));
}

} // namespace recp

using namespace recp;

namespace {

constexpr int kLocateMax = 18;
constexpr int kFindMax = sizeof(RecRecord::R_STREET); // the longest field a find looks at
constexpr int kWindowRow = 2, kWindowCol = 15;

// ---- the window ----

// 24 x 53 with its shadow: the frame takes 23 x 52, the last row and column
// are the shadow band.
const ScreenDecl kWindow{
    .row = kWindowRow,
    .col = kWindowCol,
    .rows = 24,
    .cols = 53,
    .attr = kBase,
    .shadow = true,
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 52,
         .height = 23,
         .attr = kFrame,
         .text = "double"},
        {.kind = ItemKind::Display, .row = 2, .col = 4, .width = 46, .attr = kTitleAttr, .id = kTitle},
        {.kind = ItemKind::Display, .row = 3, .col = 5, .width = 22, .attr = kLabel, .id = kDateLine},
        {.kind = ItemKind::Display, .row = 3, .col = 28, .width = 22, .attr = kLabel, .id = kAirbillLine},
        {.kind = ItemKind::Display, .row = 4, .col = 6, .width = 9, .attr = kLabel, .id = kMarkedLabel},
        {.kind = ItemKind::Display, .row = 4, .col = 16, .width = 7, .attr = kValue, .id = kMarked},
        {.kind = ItemKind::Text, .row = 4, .col = 25, .attr = kLabel, .text = "Sort by:"},
        {.kind = ItemKind::Display, .row = 4, .col = 34, .width = 7, .attr = kValue, .id = kSortName},
        {.kind = ItemKind::Display, .row = 5, .col = 6, .width = 9, .attr = kLabel, .id = kAirbillsLabel},
        {.kind = ItemKind::Display, .row = 5, .col = 16, .width = 7, .attr = kValue, .id = kAirbills},
        {.kind = ItemKind::Display, .row = 5, .col = 25, .width = 8, .attr = kLabel, .id = kFormLabel},
        {.kind = ItemKind::Display, .row = 5, .col = 34, .width = 13, .attr = kValue, .id = kForm},
        {.kind = ItemKind::Display, .row = 6, .col = 14, .width = 8, .attr = kLabel, .id = kLocateLabel},
        {.kind = ItemKind::Display, .row = 6, .col = 23, .width = kLocateMax, .attr = kValue, .id = kLocate},
        {.kind = ItemKind::Display, .row = 6, .col = 42, .width = 9, .attr = kLabel, .id = kFindNote},
        {.kind = ItemKind::HLine,
         .row = 7,
         .col = 1,
         .width = 52,
         .attr = kFrame,
         .text = "\xC7\xC4\xB6"}, // single line joined to the double frame
        {.kind = ItemKind::Display, .row = 21, .col = 4, .width = 46, .attr = kKeyLine, .id = kKeys1},
        {.kind = ItemKind::Display, .row = 22, .col = 4, .width = 46, .attr = kKeyLine, .id = kKeys2},
        // Field 1: an invisible stop; backing up from the list ends on it.
        {.kind = ItemKind::Entry, .row = 6, .col = 23},
        // Field 2: the 12 rows; mark at column 3, name at 5, company at 26.
        {.kind = ItemKind::List,
         .row = 8,
         .col = 2,
         .width = 50,
         .height = kPageRows,
         .attr = kBase,
         .hi_attr = kBar},
    }};

// F3 asks for the text to find over the locate text.
struct FindVar {
  char text[kFindMax];
};
static_assert(offsetof(FindVar, text) == 0);
const ScreenDecl kFindPrompt{.row = kWindowRow + 5,
                             .col = kWindowCol + 22,
                             .rows = 1,
                             .cols = kLocateMax,
                             .attr = kValue,
                             .items = {
                                 {.kind = ItemKind::Entry,
                                  .row = 1,
                                  .col = 1,
                                  .width = kLocateMax,
                                  .attr = kValue,
                                  .pic = {Pic::Text},
                                  .var = VAR_STR(FindVar, text)},
                             }};

// Help topic by mode, from list_mode::kMaintain on.
const char* const kHelp[] = {"Disp_rec", "Prnt_fed", "Prnt_exp"};

// ---- the sort key ----

const SortKey kByName{keys::REC_R_NAME_KEY, offsetof(RecRecord, R_NAME), int(sizeof(RecRecord::R_NAME)),
                      "Name"};
const SortKey kByCompany{keys::REC_R_COMP_KEY, offsetof(RecRecord, R_COMPANY),
                         int(sizeof(RecRecord::R_COMPANY)), "Company"};

// ---- what a find looks at ----

// The recipient's name, company, address, phone and account. The account
// line holds a card number when the recipient pays by card: a find never
// looks at a card number.
constexpr Looked kLooked[] = {
    {.offset = offsetof(RecRecord, R_NAME), .width = sizeof(RecRecord::R_NAME)},
    {.offset = offsetof(RecRecord, R_COMPANY), .width = sizeof(RecRecord::R_COMPANY)},
    {.offset = offsetof(RecRecord, R_DEPT), .width = sizeof(RecRecord::R_DEPT)},
    {.offset = offsetof(RecRecord, R_STREET), .width = sizeof(RecRecord::R_STREET)},
    {.offset = offsetof(RecRecord, R_CITY), .width = sizeof(RecRecord::R_CITY)},
    {.offset = offsetof(RecRecord, R_STATE), .width = sizeof(RecRecord::R_STATE)},
    {.offset = offsetof(RecRecord, R_ZIP), .width = sizeof(RecRecord::R_ZIP)},
    {.offset = offsetof(RecRecord, R_PHONE), .width = sizeof(RecRecord::R_PHONE)},
};

// Does the recipient hold the text (case ignored) in a field a find looks at?
KeyedFile::RecordTest holding(const std::string& text) {
  return [m = LineMatcher(text)](const void* rec) {
    if (holds_in(m, rec, kLooked)) return true;
    const auto& r = *static_cast<const RecRecord*>(rec);
    return m.in(r.PAYMENT_LINE, sizeof r.PAYMENT_LINE) &&
           !pic::says(r.PAYMENT, "Credit card", pic::Case::Any);
  };
}

// ---- the visit ----

// A failed read in key order that is not the end of the key is unexpected.
bool read_ok(Visit& v, int line) {
  if (!v.app.pf.err.failed()) return true;
  if (v.app.pf.err.code != err::RecordNotAvailable) CHKERR(v.app, tag(line));
  return false;
}

Row row_of(const Visit& v, const RecRecord& r) {
  Row row{};
  row.recno = v.f.recno();
  row.mark = mark_of(v, row.recno);
  std::memcpy(row.name, r.R_NAME, sizeof row.name);
  std::memcpy(row.company, r.R_COMPANY, sizeof row.company);
  return row;
}

// A record buffer holding a row's key value.
RecRecord key_of(const Row& row) {
  RecRecord r;
  blank(r);
  std::memcpy(r.R_NAME, row.name, sizeof row.name);
  std::memcpy(r.R_COMPANY, row.company, sizeof row.company);
  return r;
}

// The page's rows come from the sort key of FED_TO.DAT.
Page::Source source_of(Visit& v) {
  return key_order<RecRecord, Row>(
      v.app, v.f, v.sort.key, key_of, [&v](const RecRecord& r) { return row_of(v, r); }, tag(__LINE__),
      holding);
}

// ---- showing ----

// The locate row: the locate text, or the text found last while finding.
void show_locate(Visit& v) {
  const std::string& text = v.find.showing ? v.find.text : v.locate;
  v.s.show(kLocateLabel, v.find.showing ? "Find   :" : "Locate :");
  v.s.show(kLocate, text);
  v.s.park_cursor(6, 23 + std::min(int(text.size()), kLocateMax - 1));
}

// Rows 3 to 5: what the options say for the mode.
void show_header(Visit& v) {
  const CtlRecord& c = v.app.db.CTL;
  std::string date, airbill, marked, airbills, form_label, form;
  if (v.mode == list_mode::kFedExpress) {
    date = pic::says(c.SHOW_DATE, "Yes", pic::Case::Any) ? "Sending Date: " + pic::get(c.LABEL_DATE)
                                                         : "No date on label";
    airbill = "Airbill #: " + pic::get(c.AIRBILL);
    form = pic::get(c.FORM);
  } else if (v.mode == list_mode::kExpressMail) {
    form = "Express Mail";
  }
  if (v.mode != list_mode::kMaintain) {
    marked = "Marked  :";
    airbills = "Airbills:";
    form_label = "Form   :";
  }
  v.s.show(kDateLine, date);
  v.s.show(kAirbillLine, airbill);
  v.s.show(kMarkedLabel, marked);
  v.s.show(kAirbillsLabel, airbills);
  v.s.show(kFormLabel, form_label);
  v.s.show(kForm, form);
  v.s.show(kSortName, v.sort.shown);
}

// ---- building the page ----

// The page starting with recipient `recno` as it is stored now, the bar on
// row 1; a recipient gone meanwhile leaves the page as it starts now.
void page_from_recno(Visit& v, int32_t recno) {
  RecRecord r;
  v.f.get(recno, &r);
  if (v.app.pf.err.code == err::RecordNotFound) return v.page.rebuild();
  CHKERR(v.app, tag(__LINE__));
  v.page.page_from(row_of(v, r));
  v.page.bar = 1;
}

// Start maintaining at the recipient in the REC buffer (a choose-and-return
// request), found by its recipient number.
void page_at_buffer(Visit& v) {
  const int32_t num = v.app.db.REC.REC_NUM;
  if (num == 0) return v.page.first_page();
  RecRecord r;
  v.f.set(keys::REC_R_NUM_KEY, &v.app.db.REC, 0);
  v.f.next(&r);
  if (!read_ok(v, __LINE__) || r.REC_NUM != num) return v.page.first_page();
  v.page.page_from(row_of(v, r));
  v.page.bar = 1;
}

// ---- locate ----

void locate(Visit& v) {
  // More keys of the text already typed: wait for the last of them.
  if (auto next = v.app.pf.kbd.peek(); next && ((*next >= 32 && *next <= 254) || *next == key::Backspace))
    return;
  if (v.locate.empty()) return;
  RecRecord probe;
  blank(probe);
  pic::put(reinterpret_cast<char*>(&probe) + v.sort.offset, v.sort.width, v.locate);
  v.f.set(v.sort.key, &probe, 0);
  CHKERR(v.app, tag(__LINE__));
  RecRecord r;
  v.f.next(&r);
  if (!read_ok(v, __LINE__)) {
    v.page.last_page(); // beyond the last recipient: the last one
    return;
  }
  v.page.page_at(row_of(v, r));
}

// ---- find ----

// F3 and Shift-F3: the text asked for on the locate row when it must be,
// then the next recipient that holds it. Nothing found: a beep, and the row
// says so.
void find(Visit& v, int k) {
  if (v.find.asks(k, v.page.highlighted().recno)) {
    v.s.show(kLocateLabel, "Find   :");
    v.s.show(kLocate, "");
    v.s.show(kFindNote, "");
    if (!v.find.ask(v.app.pf, kFindPrompt)) {
      v.find.showing = false;
      return;
    }
  }
  v.find.showing = true;
  v.locate.clear();
  const bool found = v.page.find(v.find.text);
  v.find.at = v.page.highlighted().recno;
  v.s.show(kFindNote, found ? "" : "Not found");
  if (!found) v.app.pf.beep();
}

// Any other key: the row is the locate row again.
void stop_finding(Visit& v) {
  v.find.showing = false;
  v.s.show(kFindNote, "");
}

// ---- insert, delete, choose ----

// Add a recipient holding only a new recipient number into the REC buffer.
// Returns the new record's number, 0 when it cannot be added (said).
int32_t new_placeholder(Visit& v) {
  Platform& pf = v.app.pf;
  const NewPlaceholder p = ::add_placeholder(pf.files, v.f, v.app.db.REC);
  if (p.unnumbered) CHKERR(v.app, tag(__LINE__));
  // A full or failing disk, another station's lock: said, and no insertion.
  if (p.recno == 0) stop_box(pf, "Fed_to: " + pf.err.text, pf.err.detail);
  return p.recno;
}

// Returns false when the visit ends: an insertion begun on an empty list
// that leaves it empty.
bool insert(Visit& v, bool on_empty) {
  const int32_t recno = new_placeholder(v);
  if (recno == 0) {
    v.app.FORM_REQUEST = request::kAdd; // nothing added
    v.page.rebuild();
  } else {
    v.app.FORM_REQUEST = request::kFillAdded;
    v.proc(v.app);
    if (v.app.FORM_REQUEST == request::kDone) {
      page_from_recno(v, recno);
    } else {
      // Left unsaved: the placeholder goes again, once no station holds it.
      RecRecord r;
      v.f.hold_get(recno, &r);
      if (!v.app.pf.err.failed()) v.f.del();
      if (v.app.pf.err.code != err::RecordNotFound) CHKERR(v.app, tag(__LINE__));
      v.page.rebuild();
    }
  }
  if (on_empty) {
    v.page.first_page();
    if (v.page.empty()) return false;
  }
  return true;
}

// Read the highlighted recipient into REC. A recipient that another station
// deleted meanwhile is dropped from the page.
bool read_highlighted(Visit& v) {
  v.f.get(v.page.highlighted().recno, &v.app.db.REC);
  if (v.app.pf.err.code == err::RecordNotFound) {
    v.app.pf.beep();
    v.page.rebuild();
    return false;
  }
  CHKERR(v.app, tag(__LINE__));
  return true;
}

void delete_highlighted(Visit& v) {
  if (!read_highlighted(v)) return;
  v.app.FORM_REQUEST = request::kDelete;
  v.proc(v.app);
  if (v.app.FORM_REQUEST != request::kDone) return;
  v.page.rebuild();
}

// Enter or Ctrl-Enter. Returns true when the list closes.
bool choose(Visit& v, int k) {
  if (!read_highlighted(v)) return false;
  if (v.app.FORM_REQUEST == request::kChoose && k == key::Enter) {
    v.app.FORM_REQUEST = request::kDone;
    return true;
  }
  v.app.FORM_REQUEST = request::kChange;
  if (!v.marked.empty()) {
    print_batch(v);
  } else {
    const int32_t recno = v.page.highlighted().recno;
    v.proc(v.app);
    if (v.app.FORM_REQUEST == request::kDone) page_from_recno(v, recno);
  }
  show_header(v); // the airbill number may have moved on
  return false;
}

bool locate_key(int k) { return (k >= 32 && k <= 254) || k == key::Backspace; }

void run_list(Visit& v) {
  ScreenRun& s = v.s;
  s.clear_alerts();
  s.alert(key::CtrlEsc);
  s.alert(key::CtrlEnter);
  if (v.mode != list_mode::kMaintain) {
    s.alert(key::F(5));
    s.alert(key::ShiftF(5));
  }
  s.hide_cursor(false);
  for (;;) {
    show_rows(v);
    show_locate(v);
    const int f = s.accept();
    const int k = s.key();
    if (f == kStop) {
      if (k == key::Esc) return; // backed up from the list
      continue;
    }
    v.page.bar = s.list_bar(kList);
    if (k == key::CtrlEsc) return;
    if (v.find.showing && !ListFind::is_key(k)) stop_finding(v);
    if (v.page.empty()) {
      // Maintaining: any key starts the first recipient. Printing: nothing
      // to choose.
      if (v.mode == list_mode::kMaintain && !insert(v, true)) return;
      continue;
    }
    if (locate_key(k)) {
      if (k == key::Backspace) {
        if (!v.locate.empty()) v.locate.pop_back();
      } else if (int(v.locate.size()) < kLocateMax) {
        v.locate += char(k);
      }
      show_locate(v);
      locate(v);
      continue;
    }
    if (v.mode != list_mode::kMaintain) {
      if (k == key::Ins || k == key::Del) continue; // switched off while printing
      if (k == key::F(5)) {
        toggle_mark(v);
        continue;
      }
      if (k == key::ShiftF(5)) {
        ask_copies(v);
        continue;
      }
    }
    if (ListFind::is_key(k)) {
      find(v, k);
      continue;
    }
    v.locate.clear(); // any other key
    switch (k) {
    case key::Ins: insert(v, false); break;
    case key::Del: delete_highlighted(v); break;
    case key::Enter:
    case key::CtrlEnter:
      if (choose(v, k)) return;
      break;
    default: v.page.move(k); break;
    }
  }
}

} // namespace

void look_recp(App& app, const std::string& title, const std::string& keys1, const std::string& keys2,
               int mode, const RecipientProc& proc) {
  mode = std::clamp(mode, list_mode::kMaintain, list_mode::kExpressMail);
  ScreenDecl d = kWindow;
  d.help = kHelp[mode - list_mode::kMaintain];
  ScreenRun s(app.pf, d);
  const bool by_company = pic::says(app.db.CTL.SORT_BY, "Company", pic::Case::Any);
  Visit v{app, app.db.fed_to, s, by_company ? kByCompany : kByName, mode, proc};
  v.page.source = source_of(v);
  s.show(kTitle, title);
  s.show(kKeys1, keys1);
  s.show(kKeys2, keys2);
  s.show(kLocateLabel, "Locate :");
  show_header(v);
  show_counters(v);
  drop_placeholders(app.pf.files, app.db.fed_to);
  if (mode == list_mode::kMaintain && app.FORM_REQUEST == request::kChoose)
    page_at_buffer(v);
  else
    v.page.first_page();
  v.page.bar = 1;
  run_list(v);
}

void LOOK_RECP(App& app, const std::string& title, const std::string& keys1, const std::string& keys2,
               int mode) {
  switch (mode) {
  case list_mode::kFedExpress: return look_recp(app, title, keys1, keys2, mode, CHOOSE_LABEL);
  case list_mode::kExpressMail: return look_recp(app, title, keys1, keys2, mode, EXP_LABEL);
  default: return look_recp(app, title, keys1, keys2, list_mode::kMaintain, app.proc.UPD_RECP);
  }
}

namespace {
constexpr const char* kArrowKeys = "F1 \x18\x19 PgUp PgDn ^PgUp ^PgDn";

// The entry procedures clear a choose-and-return request left behind by an
// earlier list, which would make Enter close this one at once.
void open_list(App& app, int mode, const char* title, const std::string& keys1, const char* keys2) {
  app.FORM_REQUEST = request::kDone;
  LOOK_RECP(app, pic::centre(title, 46), pic::centre(keys1, 46), pic::centre(keys2, 46), mode);
}
} // namespace

void RECP_LIST(App& app) {
  open_list(app, list_mode::kMaintain, "Display Recipients", std::string(kArrowKeys) + " Home End F3",
            "Ins  Del  Enter  Esc");
}

void FED_LIST(App& app) {
  open_list(app, list_mode::kFedExpress, "Choose Recipient  (Federal Express)",
            std::string(kArrowKeys) + " F3", "Home End F5 Shft-F5 Enter Esc");
}

void EXP_LIST(App& app) {
  open_list(app, list_mode::kExpressMail, "Choose Recipient  (Express Mail)", std::string(kArrowKeys) + " F3",
            "Home End F5 Shft-F5 Enter Esc");
}

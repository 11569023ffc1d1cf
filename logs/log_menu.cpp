// The log browser: the entries of one recipient (or of the one-time labels,
// recipient number 0) in FED_LOG.DAT, a window showing one entry to view or
// delete it, the window for a recipient without entries, and the delete-all.
#include "core/app.h"
#include "core/core.h"
#include "core/key_order.h"
#include "data/files.h"
#include "forms/form.h"
#include "logs/logs.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"
#include "platform/ui/engine.h"
#include "platform/ui/page_list.h"
#include "platform/ui/stop_box.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kPageRows = 10;
constexpr int kRowWidth = 66; // the bar covers window columns 2 to 67

// ---- the list window ----

constexpr int kListBase = attr_of(7, 1);
constexpr int kListTitle = attr_of(10, 1);
constexpr int kListKeys = attr_of(13, 1);
constexpr int kListBar = attr_of(0, 7);
enum ListField { kStop = 1, kList = 2 };
enum ListShown { kFindLabel = 1, kFindText, kFindNote };
constexpr int kListRow = 7, kListCol = 7;
constexpr int kFindWidth = 25;

const ScreenDecl kListWindow{
    .row = kListRow,
    .col = kListCol,
    .rows = 16,
    .cols = 69,
    .attr = kListBase,
    .help = "Log_menu",
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 69,
         .height = 16,
         .attr = kListBase,
         .text = "double"},
        {.kind = ItemKind::Text, .row = 2, .col = 28, .attr = kListTitle, .text = "Show Log Entries"},
        {.kind = ItemKind::HLine, .row = 3, .col = 1, .width = 69, .attr = kListBase, .text = "\xC7\xC4\xB6"},
        {.kind = ItemKind::Text, .row = 15, .col = 8, .attr = kListKeys, .text = "F1 "},
        {.kind = ItemKind::Text, .row = 15, .col = 11, .attr = kListKeys, .text = "\x18\x19"},
        {.kind = ItemKind::Text,
         .row = 15,
         .col = 13,
         .attr = kListKeys,
         .text = " PgUp PgDn ^PgUp ^PgDn Home End Del Enter Esc F7 F9 F3"},
        // Row 14 shows a find: its text, and when nothing holds it, so.
        {.kind = ItemKind::Display, .row = 14, .col = 3, .width = 5, .attr = kListKeys, .id = kFindLabel},
        {.kind = ItemKind::Display,
         .row = 14,
         .col = 9,
         .width = kFindWidth,
         .attr = kListBase,
         .id = kFindText},
        {.kind = ItemKind::Display, .row = 14, .col = 36, .width = 9, .attr = kListTitle, .id = kFindNote},
        // Field 1: an invisible stop; backing up from the list ends on it.
        {.kind = ItemKind::Entry, .row = 4, .col = 2},
        {.kind = ItemKind::List,
         .row = 4,
         .col = 2,
         .width = kRowWidth,
         .height = kPageRows,
         .attr = kListBase,
         .hi_attr = kListBar},
    }};

// F3 asks for the text to find on row 14.
struct FindVar {
  char text[kFindWidth];
};
static_assert(offsetof(FindVar, text) == 0);
const ScreenDecl kFindPrompt{.row = kListRow + 13,
                             .col = kListCol + 8,
                             .rows = 1,
                             .cols = kFindWidth,
                             .attr = kListBase,
                             .items = {
                                 {.kind = ItemKind::Entry,
                                  .row = 1,
                                  .col = 1,
                                  .width = kFindWidth,
                                  .attr = kListBase,
                                  .pic = {Pic::Text},
                                  .var = VAR_STR(FindVar, text)},
                             }};

// What a find looks at in an entry: its airbill number and its texts.
constexpr Looked kLooked[] = {
    {.offset = offsetof(LogRecord, AIRBILL), .width = sizeof(LogRecord::AIRBILL)},
    {.offset = offsetof(LogRecord, NAME), .width = sizeof(LogRecord::NAME)},
    {.offset = offsetof(LogRecord, COMPANY), .width = sizeof(LogRecord::COMPANY)},
    {.offset = offsetof(LogRecord, DATE), .width = sizeof(LogRecord::DATE)},
    {.offset = offsetof(LogRecord, PAYMENT), .width = sizeof(LogRecord::PAYMENT)},
    {.offset = offsetof(LogRecord, INTERNAL_BIL), .width = sizeof(LogRecord::INTERNAL_BIL)},
    {.offset = offsetof(LogRecord, SERVICE), .width = sizeof(LogRecord::SERVICE)},
    {.offset = offsetof(LogRecord, DELIVERY), .width = sizeof(LogRecord::DELIVERY)},
    {.offset = offsetof(LogRecord, FORM), .width = sizeof(LogRecord::FORM)},
};

// ---- the entry window ----

constexpr int kEntryBase = attr_of(11, 0);
constexpr int kEntryFrame = attr_of(14, 0);
constexpr int kEntryValue = attr_of(15, 0);
constexpr int kEntryTitle = attr_of(10, 0);
constexpr int kEntryState = attr_of(12, 0);
enum EntryShown { kState = 1, kPrompt, kContinue };

Item label(int row, const char* t) { return {.kind = ItemKind::Text, .row = row, .col = 4, .text = t}; }
// An entry's value at column 14 of its row, from the LOG buffer.
Item value(int row, VarRef var) {
  return {
      .kind = ItemKind::Display, .row = row, .col = 14, .width = var.width, .attr = kEntryValue, .var = var};
}
// The delivery options take two rows of 35.
constexpr VarRef delivery(int part) {
  return {VarType::Str, uint16_t(offsetof(LogRecord, DELIVERY) + 35 * part), 35};
}

const ScreenDecl kEntryWindow{
    .row = 4,
    .col = 16,
    .rows = 18,
    .cols = 51,
    .attr = kEntryBase,
    .help = "Show_log",
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 51,
         .height = 18,
         .attr = kEntryFrame,
         .text = "double"},
        {.kind = ItemKind::Text, .row = 2, .col = 21, .attr = kEntryTitle, .text = "Show the log"},
        {.kind = ItemKind::Display, .row = 3, .col = 12, .width = 30, .attr = kEntryState, .id = kState},
        label(5, "Airbill :"),
        label(6, "Name    :"),
        label(7, "Company :"),
        label(8, "Bill    :"),
        label(9, "Internal:"),
        label(10, "Date    :"),
        label(11, "Service :"),
        label(12, "Delivery:"),
        label(14, "Form    :"),
        value(5, VAR_STR(LogRecord, AIRBILL)),
        value(6, VAR_STR(LogRecord, NAME)),
        value(7, VAR_STR(LogRecord, COMPANY)),
        value(8, VAR_STR(LogRecord, PAYMENT)),
        value(9, VAR_STR(LogRecord, INTERNAL_BIL)),
        value(10, VAR_STR(LogRecord, DATE)),
        value(11, VAR_STR(LogRecord, SERVICE)),
        value(12, delivery(0)),
        value(13, delivery(1)),
        value(14, VAR_STR(LogRecord, FORM)),
        {.kind = ItemKind::Display, .row = 16, .col = 8, .width = 37, .attr = kEntryState, .id = kPrompt},
        {.kind = ItemKind::Display, .row = 17, .col = 14, .width = 25, .attr = kEntryTitle, .id = kContinue},
        {.kind = ItemKind::Pause, .row = 17, .col = 14},
    }};

// ---- the no-entries window and the delete-all warning ----

constexpr int kRedBase = attr_of(15, 4);
constexpr int kRedFrame = attr_of(14, 4);
constexpr int kRedText = attr_of(11, 4);
constexpr int kRedKey = attr_of(10, 4);

const ScreenDecl kNoLogWindow{
    .row = 9,
    .col = 17,
    .rows = 5,
    .cols = 49,
    .attr = kRedBase,
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 49,
         .height = 5,
         .attr = kRedFrame,
         .text = "double"},
        {.kind = ItemKind::Text,
         .row = 2,
         .col = 3,
         .attr = kRedText,
         .text = "There are no entries in this recipient's"},
        {.kind = ItemKind::Text, .row = 2, .col = 44, .attr = kRedText, .text = "log."},
        {.kind = ItemKind::Pause, .row = 4, .col = 14, .attr = kRedKey, .text = "Press Enter to continue"},
    }};

const ScreenDecl kWarningWindow{
    .row = 9,
    .col = 19,
    .rows = 9,
    .cols = 44,
    .attr = kRedBase,
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 44,
         .height = 9,
         .attr = kRedFrame,
         .text = "double"},
        {.kind = ItemKind::Text, .row = 2, .col = 16, .text = "W A R N I N G!"},
        {.kind = ItemKind::Text, .row = 4, .col = 4, .text = "You are about to delete all of the log"},
        {.kind = ItemKind::Text, .row = 5, .col = 6, .text = "entries for this recipient! Do you"},
        {.kind = ItemKind::Text, .row = 6, .col = 12, .text = "really want to do this?"},
        {.kind = ItemKind::Text, .row = 8, .col = 18, .text = "(Y)es  (N)o"},
        {.kind = ItemKind::Text, .row = 8, .col = 19, .attr = kRedKey, .text = "Y"},
        {.kind = ItemKind::Text, .row = 8, .col = 26, .attr = kRedKey, .text = "N"},
        {.kind = ItemKind::Pause, .row = 8, .col = 30},
    }};

// ---- the page ----

struct Row {
  char airbill[sizeof(LogRecord::AIRBILL)];
  char name[sizeof(LogRecord::NAME)];
  char company[sizeof(LogRecord::COMPANY)];
  char date[sizeof(LogRecord::DATE)];
  int32_t rec_num;
  int32_t recno;
};
using Page = PageList<Row>;

struct Browser {
  App& app;
  KeyedFile& f;
  int32_t filter;
  Page page{kPageRows};
  ListFind find; // row 14 shows the find while find.showing
};

Row row_of(const LogRecord& l, int32_t recno) {
  Row r{};
  std::memcpy(r.airbill, l.AIRBILL, sizeof r.airbill);
  std::memcpy(r.name, l.NAME, sizeof r.name);
  std::memcpy(r.company, l.COMPANY, sizeof r.company);
  std::memcpy(r.date, l.DATE, sizeof r.date);
  r.rec_num = l.REC_NUM;
  r.recno = recno;
  return r;
}

std::string row_text(const Row& r) {
  std::string t(kRowWidth, ' ');
  t.replace(1, sizeof r.airbill, r.airbill, sizeof r.airbill);
  t.replace(13, sizeof r.name, r.name, sizeof r.name);
  t.replace(32, sizeof r.company, r.company, sizeof r.company);
  t.replace(58, sizeof r.date, r.date, sizeof r.date);
  return t;
}

// A log record positioned at the filter's entries: lowest or highest values
// around the recipient number.
LogRecord probe(int32_t filter, KeyedFile::Fill how) {
  LogRecord l;
  KeyedFile::clear(decl::FED_LOG, &l, how);
  l.REC_NUM = filter;
  return l;
}

// The rows are the filter's entries in the order of LOG:REC_NUM_KEY.
Page::Source source_of(Browser& b) {
  auto seek = [&b](Page::Seek where, const Row* row) {
    LogRecord l = probe(b.filter, KeyedFile::Fill::Low);
    int32_t recno = 0;
    switch (where) {
    case Page::Seek::First: break;
    case Page::Seek::Last: recno = std::numeric_limits<int32_t>::max(); break;
    case Page::Seek::At: recno = row->recno; break;
    case Page::Seek::After: recno = row->recno + 1; break;
    }
    b.f.set(keys::LOG_REC_NUM_KEY, &l, recno);
    CHKERR(b.app);
  };
  auto read = [&b](bool forward, Row& out) {
    LogRecord l;
    if (forward)
      b.f.next(&l);
    else
      b.f.previous(&l);
    if (b.app.pf.err.failed()) {
      if (b.app.pf.err.code != err::RecordNotAvailable) CHKERR(b.app);
      return false;
    }
    if (l.REC_NUM != b.filter) return false;
    out = row_of(l, b.f.recno());
    return true;
  };
  // Of the filter's entries, the first after a row that holds the text.
  auto find = [&b](const Row& from, const std::string& text, Row& found) {
    const LogRecord at = probe(b.filter, KeyedFile::Fill::Low);
    const int32_t filter = b.filter;
    LogRecord l;
    b.f.find(
        keys::LOG_REC_NUM_KEY, &at, from.recno + 1,
        [filter, m = LineMatcher(text)](const void* rec) {
          return static_cast<const LogRecord*>(rec)->REC_NUM == filter && holds_in(m, rec, kLooked);
        },
        &l);
    if (b.app.pf.err.failed()) {
      if (b.app.pf.err.code != err::RecordNotAvailable) CHKERR(b.app);
      return false;
    }
    found = row_of(l, b.f.recno());
    return true;
  };
  return {seek, read, find};
}

// Row 14: the text found last while the list shows the find.
void show_find(ScreenRun& s, const Browser& b) {
  s.show(kFindLabel, b.find.showing ? "Find:" : "");
  s.show(kFindText, b.find.showing ? b.find.text : "");
  if (!b.find.showing) s.show(kFindNote, "");
}

// F3 and Shift-F3: the text asked for on row 14 when it must be, then the
// filter's next entry that holds it. Nothing found: a beep, and the row
// says so.
void find_entry(ScreenRun& s, Browser& b, int k) {
  if (b.find.asks(k, b.page.highlighted().recno)) {
    s.show(kFindLabel, "Find:");
    s.show(kFindText, "");
    s.show(kFindNote, "");
    if (!b.find.ask(b.app.pf, kFindPrompt)) {
      b.find.showing = false;
      return;
    }
  }
  b.find.showing = true;
  const bool found = b.page.find(b.find.text);
  b.find.at = b.page.highlighted().recno;
  s.show(kFindNote, found ? "" : "Not found");
  if (!found) b.app.pf.beep();
}

// ---- SHOW_LOG ----

// The entry as the LOG buffer holds it, and what the window asks.
void fill_entry(ScreenRun& s, int asked) {
  s.display();
  const bool deleting = asked == request::kDelete;
  s.show(kState, pic::centre(deleting ? "Log entry will be deleted!" : "Viewing log entry", 30));
  s.show(kPrompt, deleting ? "Enter to delete log entry, Esc aborts" : "");
  s.show(kContinue, deleting ? "" : "Press any key to Continue");
}

// ---- deleting all of a recipient's entries ----

bool confirmed(App& app) {
  ScreenRun w(app.pf, kWarningWindow);
  w.alert(key::CtrlEsc);
  for (;;) {
    w.accept();
    const int k = w.key();
    if (k == 'Y' || k == 'y') return true;
    if (k == 'N' || k == 'n' || k == key::CtrlEsc) return false;
  }
}

// Every entry of the filter goes in one change: a failure or a crash on the
// way leaves all of them. An entry that another station holds is waited for
// outside the change (which would lock that station out), then the whole
// change starts again; a user who gives the wait up keeps every entry.
void delete_all(Browser& b) {
  FileService& files = b.app.pf.files;
  ErrorState& e = b.app.pf.err;
  for (;;) {
    int32_t held = 0;
    FileChange change(files);
    CHKERR(b.app);
    LogRecord l = probe(b.filter, KeyedFile::Fill::Low);
    b.f.set(keys::LOG_REC_NUM_KEY, &l, 0);
    for (;;) {
      b.f.next(&l);
      if (e.code == err::RecordNotAvailable || (!e.failed() && l.REC_NUM != b.filter)) break;
      if (!e.failed()) b.f.del();
      if (e.code == err::RecordHeld) {
        held = b.f.recno();
        break;
      }
      if (e.failed()) {
        change.undo();
        CHKERR(b.app);
      }
    }
    if (held == 0) {
      e.clear();
      change.commit();
      CHKERR(b.app);
      return;
    }
    change.undo();
    // Wait until the other station lets the entry go, then try again.
    LogRecord scratch;
    b.f.hold_get(held, &scratch);
    if (e.code == err::RecordHeld) {
      stop_box(b.app.pf, "Fed_log: " + e.text, e.detail);
      return;
    }
    b.f.release();
  }
}

void view_entry(Browser& b, bool deleting) {
  App& app = b.app;
  const Row row = b.page.highlighted();
  app.db.fed_log.get(row.recno, &app.db.LOG);
  if (app.pf.err.code == err::RecordNotFound) {
    // Deleted meanwhile by another station.
    if (!deleting) b.page.rebuild();
    return;
  }
  CHKERR(app);
  app.FORM_REQUEST = deleting ? request::kDelete : request::kChange;
  SHOW_LOG(app);
  if (app.FORM_REQUEST != request::kDone) return;
  if (deleting)
    b.page.rebuild();
  else
    b.page.page_around(row);
}

} // namespace

void SHOW_LOG(App& app) {
  LogRecord& LOG = app.db.LOG;
  const int asked = app.FORM_REQUEST;
  ScreenRun s(app.pf, kEntryWindow, &LOG);
  s.alert(key::Esc);
  s.alert(key::CtrlEsc);
  s.alert(key::CtrlEnter);
  SaveState st{&app.db.fed_log,
               &LOG,
               sizeof LOG,
               {},
               app.db.fed_log.recno(),
               asked == request::kDelete ? SaveOp::Delete : SaveOp::Rewrite};
  st.take_reference();
  fill_entry(s, asked);
  for (;;) {
    s.select(1);
    s.accept();
    const int k = s.key();
    if (k == key::Esc || k == key::CtrlEsc) return;
    if (k != key::Enter && k != key::CtrlEnter) {
      app.pf.beep();
      continue;
    }
    std::string text;
    switch (save_record(app.pf, st, asked, &text)) {
    case SaveResult::Done:
    case SaveResult::Vanished: app.FORM_REQUEST = request::kDone; return;
    case SaveResult::Changed:
      // Another station changed it: show it as stored; confirm again.
      app.pf.beep();
      fill_entry(s, asked);
      continue;
    case SaveResult::Duplicate:
      app.pf.beep();
      s.show(kState, pic::centre(text, 30));
      continue;
    case SaveResult::Failed: return;
    }
  }
}

void NO_LOG(App& app) {
  ScreenRun s(app.pf, kNoLogWindow);
  s.alert(key::Esc);
  s.alert(key::CtrlEsc);
  s.alert(key::CtrlEnter);
  for (;;) {
    s.select(1);
    s.accept();
    const int k = s.key();
    if (k == key::Enter || k == key::CtrlEnter) {
      app.FORM_REQUEST = request::kDone;
      return;
    }
    if (k == key::Esc || k == key::CtrlEsc) return;
    app.pf.beep();
  }
}

void LOG_MENU(App& app) {
  const int16_t caller_request = app.FORM_REQUEST;
  app.REPORT_SCOPE.clear();
  ScreenRun s(app.pf, kListWindow);
  Browser b{app, app.db.fed_log, app.db.REC.REC_NUM};
  b.page.source = source_of(b);
  s.alert(key::F(7));
  s.alert(key::F(9));
  s.alert(key::CtrlEsc);
  s.alert(key::CtrlEnter);
  b.page.first_page();
  for (;;) {
    app.FORM_REQUEST = caller_request;
    blank(app.db.LOG);
    app.db.LOG.REC_NUM = b.filter;
    if (b.page.empty()) {
      // No rows stand behind the window (after a delete-all, none of those deleted).
      b.page.show(s, kList, kRowWidth, row_text);
      NO_LOG(app);
      break;
    }
    b.page.show(s, kList, kRowWidth, row_text);
    show_find(s, b);
    const int field = s.accept();
    const int k = s.key();
    if (field == kStop) {
      if (k == key::Esc) break; // backed up from the list
      b.page.first_page();
      continue;
    }
    b.page.bar = s.list_bar(kList);
    if (k == key::CtrlEsc) break;
    if (ListFind::is_key(k)) {
      find_entry(s, b, k);
      continue;
    }
    b.find.showing = false;
    switch (k) {
    case key::Enter:
    case key::CtrlEnter: view_entry(b, false); break;
    case key::Del: view_entry(b, true); break;
    case key::F(7):
      app.REPORT_SCOPE.clear();
      app.db.LOG.REC_NUM = b.filter;
      PRINT_LOG(app);
      break;
    case key::F(9):
      if (confirmed(app)) {
        delete_all(b);
        b.page.first_page();
      }
      break;
    default: b.page.move(k); break;
    }
  }
  app.FORM_REQUEST = caller_request;
  app.db.LOG.REC_NUM = b.filter;
}

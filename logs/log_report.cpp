// The log report: the destination dialog, the report of FED_LOG.DAT (all
// recipients, or the one whose log is open) with its progress window, the
// cancellation notice, and the screen destination through the viewer.
#include "core/app.h"
#include "core/core.h"
#include "core/print_steps.h"
#include "data/files.h"
#include "logs/logs.h"
#include "platform/base/kept_files.h"
#include "platform/base/temp_file.h"
#include "platform/print/device.h"
#include "platform/print/report.h"
#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/ui/engine.h"
#include "platform/ui/help.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kPageLength = 54; // body lines a page, the header not counted
constexpr const char* kScreenFile = "#CON#.$$$";

// ---- the report's images ----

const std::string kDashes(80, '-');

const ReportSection kHeader{
    6,
    {
        {0, 0, 10},  // CTL:CODE_10CPI
        {0, 20, 10}, // CTL:CODE_UNCOMP
        {1, 59, 11}, // today
        {1, 73, 7},  // the time of day
        {2, 0, 24, "Show transaction log for"},
        {2, 25, 19}, // the scope
        {2, 71, 4, "Page"},
        {2, 77, 3}, // the page number
        {3, 0, 80, kDashes.c_str()},
        {4, 3, 70, "Airbill# Name               Company                   Date     Service"},
        {5, 0, 80, kDashes.c_str()},
    }};

const ReportSection kDetail{4,
                            {
                                {0, 0, 11},  // LOG:AIRBILL
                                {0, 12, 18}, // LOG:NAME
                                {0, 31, 25}, // LOG:COMPANY
                                {0, 57, 8},  // LOG:DATE
                                {0, 66, 14}, // LOG:SERVICE
                                {1, 0, 9, "Payment :"},
                                {1, 10, 11}, // LOG:PAYMENT
                                {1, 22, 5, "Form:"},
                                {1, 28, 13}, // LOG:FORM, its first 13 characters
                                {1, 42, 12, "Reference #:"},
                                {1, 55, 24}, // LOG:INTERNAL_BIL
                                {2, 0, 9, "Delivery:"},
                                {2, 10, 35}, // LOG:DELIVERY 1-35
                                {2, 45, 35}, // LOG:DELIVERY 36-70
                            }};

const ReportSection kOneCr{0, {}}; // the pre-open and the trailer: a single CR

// ---- the progress window ----

constexpr int kProgBase = attr_of(11, 6);
constexpr int kProgFrame = attr_of(14, 6);
constexpr int kProgTitle = attr_of(10, 6);
constexpr int kProgMessage = 0x80 | attr_of(15, 6); // blinking
constexpr int kProgCount = attr_of(15, 6);
enum ProgShown { kMessage = 1, kTotal, kProcessed, kPrinted, kPauseLine };

const ScreenDecl kProgress{
    .row = 7,
    .col = 23,
    .rows = 11,
    .cols = 37,
    .attr = kProgBase,
    .shadow = true,
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 36,
         .height = 10,
         .attr = kProgFrame,
         .text = "double"},
        {.kind = ItemKind::Text, .row = 1, .col = 12, .attr = kProgTitle, .text = "Running Report"},
        {.kind = ItemKind::Display, .row = 2, .col = 4, .width = 30, .attr = kProgMessage, .id = kMessage},
        {.kind = ItemKind::Text, .row = 3, .col = 5, .text = "Number of Records"},
        {.kind = ItemKind::Display, .row = 3, .col = 23, .width = 10, .attr = kProgCount, .id = kTotal},
        {.kind = ItemKind::Text, .row = 5, .col = 5, .text = "Records Processed"},
        {.kind = ItemKind::Display, .row = 5, .col = 23, .width = 10, .attr = kProgCount, .id = kProcessed},
        {.kind = ItemKind::Text, .row = 6, .col = 5, .text = "Records Printed"},
        {.kind = ItemKind::Display, .row = 6, .col = 23, .width = 10, .attr = kProgCount, .id = kPrinted},
        {.kind = ItemKind::Text, .row = 8, .col = 8, .text = "Press "},
        {.kind = ItemKind::Text, .row = 8, .col = 14, .attr = kProgTitle, .text = "Ctrl-Esc"},
        {.kind = ItemKind::Text, .row = 8, .col = 22, .text = " to abort"},
        {.kind = ItemKind::Display, .row = 9, .col = 4, .width = 32, .id = kPauseLine},
    }};
constexpr const char* kPauseHint = " Press any other key to pause";
constexpr const char* kPausePrompt = "Press any other key to continue";

// ---- the destination dialog ----

constexpr int kDevBase = attr_of(15, 5);
constexpr int kDevTitle = attr_of(10, 5);
constexpr int kDevMessage = attr_of(14, 5);
constexpr int kDevLabel = attr_of(11, 5);
constexpr int kDevBegin = 0x80 | attr_of(14, 5); // blinking
constexpr int kFileShown = 28;                   // of the file name's 80 characters
constexpr size_t kNameUsed = 30;                 // what PRINT_DEVICE holds
// The dialog's message row, inside the frame; a message of 30 or fewer stands
// centred in the 30 columns from column 11.
constexpr int kMessageWidth = 48;
constexpr int kMessageField = 30, kMessageFieldAt = 9; // from the row's start
// The dialog's fields, named in its table.
enum DevField : int { kDevStop = 101, kChoice, kDevice, kFile, kBegin };
enum DevShown { kDevMessageLine = 1 };

struct DestinationVars {
  char choice[7];
  char device[4];
  char file[80];
};

// The dialog is two columns wider than the 30-character message needs, one
// on each side, so that "Cannot write NAME: WHY" has room; everything in it
// stands where it would in a frame of 49.
const ScreenDecl kDestination{
    .row = 9,
    .col = 16,
    .rows = 7,
    .cols = 51,
    .attr = kDevBase,
    .shadow = true,
    .help = "Destin",
    .items = {
        {.kind = ItemKind::Box,
         .row = 1,
         .col = 1,
         .width = 50,
         .height = 6,
         .attr = kDevBase,
         .text = "double"},
        {.kind = ItemKind::Text,
         .row = 1,
         .col = 5,
         .attr = kDevTitle,
         .text = "Please choose a destination for the report"},
        {.kind = ItemKind::Display,
         .row = 2,
         .col = 2,
         .width = kMessageWidth,
         .attr = kDevMessage,
         .id = kDevMessageLine},
        {.kind = ItemKind::Text, .row = 3, .col = 6, .attr = kDevLabel, .text = "Destination:"},
        {.kind = ItemKind::Text, .row = 4, .col = 6, .attr = kDevLabel, .text = "Name"},
        {.kind = ItemKind::Text, .row = 4, .col = 15, .attr = kDevLabel, .text = "  :"},
        {.kind = ItemKind::Entry, .row = 3, .col = 18, .id = kDevStop},
        {.kind = ItemKind::Choice,
         .row = 3,
         .col = 18,
         .width = 7,
         .attr = kDevBase,
         .flags = kNoShowValue,
         .var = VAR_STR(DestinationVars, choice),
         .choices = {{3, 27, "Printer"}, {3, 35, "Screen"}, {3, 42, "Disk"}},
         .wrap = true,
         .id = kChoice,
         .choice_attr = kDevBase},
        {.kind = ItemKind::Entry,
         .row = 4,
         .col = 18,
         .width = 4,
         .attr = kDevBase,
         .pic = {Pic::Text},
         .flags = kUpper | kLeft,
         .var = VAR_STR(DestinationVars, device),
         .id = kDevice},
        {.kind = ItemKind::Entry,
         .row = 4,
         .col = 18,
         .width = kFileShown,
         .attr = kDevBase,
         .pic = {Pic::Text},
         .flags = kLeft, // kept as typed: Linux file names have case
         .var = VAR_STR(DestinationVars, file),
         .id = kFile},
        {.kind = ItemKind::Pause,
         .row = 5,
         .col = 16,
         .attr = kDevBegin,
         .text = "Press Enter to begin",
         .id = kBegin},
    }};
const char* const kChoices[] = {"Printer", "Screen", "Disk"};
constexpr int kDiskChoice = 3;

// A report's disk file is never replaced by the standard printer: what
// cannot be written there is not printed elsewhere.
bool to_disk(const App& app) { return app.destination_choice == kDiskChoice; }
Fallback fallback_of(const App& app) { return to_disk(app) ? Fallback::None : Fallback::StandardPrinter; }

// A message on the dialog's message row.
std::string dialog_message(const std::string& m) {
  if (m.size() <= kMessageField)
    return std::string(kMessageFieldAt, ' ') + pic::centre(m, kMessageField) +
           std::string(kMessageWidth - kMessageField - kMessageFieldAt, ' ');
  return pic::centre(m, kMessageWidth);
}

// "Cannot write NAME: WHY" for the disk file `device`, its name cut at the
// start to fit the message row.
std::string cannot_write(const std::string& device, std::string_view why) {
  const std::string head = "Cannot write ", tail = ": " + std::string(why);
  std::string name = parse_device_name(device).name;
  const size_t room = kMessageWidth - std::min<size_t>(kMessageWidth - 4, head.size() + tail.size());
  if (name.size() > room) name = "..." + name.substr(name.size() - (room - 3));
  return head + name + tail;
}

// The files a report must never write over: the data files and the help file
// of the working directory (with the store's own files beside them), and the
// help file in use wherever it lies.
bool is_kept_file(App& app, const std::string& name) {
  std::vector<std::string> kept;
  for (const FileDecl* d : decl::all())
    kept.emplace_back(d->name);
  kept.push_back(app.pf.help_file);
  const std::string in_use[] = {help::find_file(app.pf)};
  return writes_over_kept_file(app.pf.workdir, parse_device_name(name).name, kept, in_use);
}

std::string field_text(const char* f, size_t width) { return pic::rtrim(pic::get(f, int(width))); }

// ---- the run ----

using Clock = std::chrono::steady_clock;
constexpr auto kRedraw = std::chrono::milliseconds(50);
constexpr int kEntriesPerClockRead = 16;

struct Run {
  App& app;
  ScreenRun& progress;
  bool all;     // REPORT_SCOPE "Menu"
  int32_t kept; // the recipient whose entries are printed
  int64_t processed = 0, printed = 0;
  bool aborted = false, at_end = false;
  Clock::time_point last_look{};
  bool looked = false;
  int unlooked = 0; // entries since the clock was read
};

void show_counters(Run& r) {
  r.progress.show(kProcessed, pic::number(r.processed, 10, true));
  r.progress.show(kPrinted, pic::number(r.printed, 10, true));
}

// Keys typed during the run, looked at on the first entry and then at most
// every 50 ms (a look brings the screen up to date, which costs more than an
// entry): Ctrl-Esc aborts, any other key pauses until the next one.
void look_at_keys(Run& r) {
  // The clock is read every few entries only: a read costs a good part of one.
  if (r.looked && ++r.unlooked < kEntriesPerClockRead) return;
  r.unlooked = 0;
  const Clock::time_point now = Clock::now();
  if (r.looked && now - r.last_look < kRedraw) return;
  r.looked = true;
  r.last_look = now;
  show_counters(r);
  Keyboard& kbd = r.app.pf.kbd;
  auto k = kbd.poll();
  if (!k) return;
  if (*k == key::CtrlEsc) {
    r.aborted = r.at_end = true;
    return;
  }
  r.progress.show(kPauseLine, kPausePrompt);
  const int next = kbd.wait();
  r.progress.show(kPauseLine, kPauseHint);
  if (next == key::CtrlEsc) r.aborted = r.at_end = true;
}

// The next entry in key order into the LOG buffer; false at the end of the
// report. A read that fails other than at the end of the file stops the
// program.
bool next_entry(Run& r) {
  KeyedFile& f = r.app.db.fed_log;
  LogRecord& LOG = r.app.db.LOG;
  if (r.at_end) return false;
  f.next(&LOG);
  if (r.app.pf.err.code == err::RecordNotAvailable) {
    r.at_end = true;
    return false;
  }
  CHKERR(r.app);
  ++r.processed;
  look_at_keys(r);
  if (r.at_end) return false;
  if (!r.all && LOG.REC_NUM != r.kept) {
    LOG.REC_NUM = r.kept;
    r.at_end = true;
    return false;
  }
  ++r.printed;
  return true;
}

// The airbill as the log holds it: its digits through the airbill picture;
// a field without digits prints as it stands.
std::string airbill_text(const LogRecord& l) {
  const std::string raw = pic::get(l.AIRBILL);
  return raw.find_first_of("0123456789") == std::string::npos ? raw : pic::pattern_format("###########", raw);
}

// The values of the detail section, into `v` (its strings reused from entry
// to entry).
void detail_values(const LogRecord& l, std::vector<std::string>& v) {
  v.resize(10);
  auto put = [&](size_t i, std::string_view field) { printable_data(v[i], field); };
  put(0, airbill_text(l));
  put(1, {l.NAME, sizeof l.NAME});
  put(2, {l.COMPANY, sizeof l.COMPANY});
  put(3, {l.DATE, sizeof l.DATE});
  put(4, {l.SERVICE, sizeof l.SERVICE});
  put(5, {l.PAYMENT, sizeof l.PAYMENT});
  put(6, {l.FORM, 13});
  put(7, {l.INTERNAL_BIL, sizeof l.INTERNAL_BIL});
  put(8, {l.DELIVERY, 35});
  put(9, {l.DELIVERY + 35, 35});
}

// Print the report to PRINT_DEVICE, going on with the pre-open's device
// `printer`; its device errors and where it went into `trouble`.
void print_entries(Run& r, DeviceSink printer, DeviceTrouble& trouble) {
  App& app = r.app;
  KeyedFile& f = app.db.fed_log;
  if (r.all) {
    f.set(keys::LOG_REC_NUM_KEY);
  } else {
    LogRecord probe;
    KeyedFile::clear(decl::FED_LOG, &probe, KeyedFile::Fill::Low);
    probe.REC_NUM = r.kept;
    f.set(keys::LOG_REC_NUM_KEY, &probe, 0);
  }
  CHKERR(app);
  bool have = next_entry(r);

  const CtlRecord& CTL = app.db.CTL;
  const std::string scope = r.all ? "all recipients" : "selected recipients";
  ErrorState dev;
  Report report(app.pf.devices, dev, fallback_of(app));
  // Date and time are taken for every page as it begins: the moment the
  // entry before it was printed.
  auto header_values = [&]() -> std::vector<std::string> {
    const DateTime now = app.pf.clock.now();
    return {pic::get(CTL.CODE_10CPI),
            pic::get(CTL.CODE_UNCOMP),
            pic::date_month_name(day_number(now.year, now.month, now.day), true),
            pic::time_hm(now.hour, now.minute),
            scope,
            pic::number(report.page(), 3, false)};
  };
  {
    AppendPrefix plus(app.PRINT_DEVICE);
    report.open(std::move(printer), app.PRINT_DEVICE, ReportDecl{kPageLength, &kHeader, nullptr},
                header_values);
    trouble.note(dev);
    std::vector<std::string> values;
    while (have) {
      detail_values(app.db.LOG, values);
      report.print(kDetail, values);
      app.REPORT_LINE = report.line();
      app.REPORT_PAGE = report.page();
      have = next_entry(r);
    }
    report.print(kOneCr);
    report.close();
    trouble.landed(report, dev);
  }
}

} // namespace

namespace {

// The destination dialog; `again`, when not empty, is the disk file that could
// not be written: the dialog opens in the file name field, holding it.
void destination_dialog(App& app, const std::string& again) {
  DestinationVars v;
  std::memset(&v, ' ', sizeof v);
  if (!again.empty()) app.destination_choice = kDiskChoice;
  pic::put(v.choice, kChoices[std::clamp(app.destination_choice, 1, 3) - 1]);
  pic::put(v.file, again);
  const std::string options_device = pic::rtrim(pic::get(app.db.CTL.DEVICE));
  ScreenRun s(app.pf, kDestination, &v);
  s.alert(key::CtrlEnter);
  s.alert(key::CtrlEsc);
  s.alert(key::Tab);
  auto field = [&s](int id) { return s.number_of(id); };
  if (!again.empty()) s.select(field(kFile));
  for (;;) {
    s.show(kDevMessageLine, dialog_message(app.FORM_MESSAGE));
    const int n = s.accept();
    const int id = s.item(n).id;
    const int k = s.key();
    app.FORM_MESSAGE.clear();
    if (k == key::CtrlEsc || (id == kDevStop && k == key::Esc)) {
      app.PRINT_DEVICE.clear();
      return;
    }
    // Tab and Ctrl-Enter act as Enter: take what the field holds.
    if (k == key::Tab || k == key::CtrlEnter) s.update(n);
    switch (id) {
    case kChoice: {
      const int c = s.choice_index(field(kChoice));
      app.destination_choice = c;
      if (k == key::Tab || k == key::CtrlEnter) pic::put(v.choice, kChoices[c - 1]);
      std::memset(v.file, ' ', sizeof v.file);
      if (c == kDiskChoice) {
        std::memset(v.device, ' ', sizeof v.device);
        s.display(field(kDevice));
        s.display(field(kFile));
        s.select(field(kFile));
        break;
      }
      const std::string device = c == 1 ? options_device : "CON";
      pic::put(v.device, device);
      app.PRINT_DEVICE = device;
      s.display(field(kFile));
      s.display(field(kDevice));
      s.select(field(kBegin));
      break;
    }
    case kDevice:
      if (field_text(v.device, sizeof v.device).empty()) pic::put(v.device, options_device);
      // A printer name stays in the working directory.
      if (std::string why = device_name_problem(field_text(v.device, sizeof v.device)); !why.empty()) {
        app.FORM_MESSAGE = why;
        app.pf.beep();
        s.select(field(kDevice));
        break;
      }
      app.PRINT_DEVICE = field_text(v.device, sizeof v.device);
      s.display(field(kDevice));
      s.select(field(kBegin));
      break;
    case kFile: {
      const std::string name = pic::trim(field_text(v.file, sizeof v.file));
      std::string why;
      if (parse_device_name(name).name.empty()) {
        // No name would send the report to the standard printer.
      } else if (pic::upper(name).ends_with(".DAT")) {
        why = "Cannot be end with \".DAT\"";
      } else if (std::string control = device_name_problem(name, true); !control.empty()) {
        // The user names the place on purpose: a path may stand here.
        why = control;
      } else if (name.size() > kNameUsed) {
        // Cut, it would name another file than the one typed.
        why = "Name longer than 30 characters";
      } else if (is_kept_file(app, name)) {
        why = cannot_write(name, "PROGRAM FILE");
      } else if (const int code = app.pf.devices.file_problem(name)) {
        why = cannot_write(name, err::text(code));
      } else {
        app.PRINT_DEVICE = name;
        s.select(field(kBegin));
        break;
      }
      app.FORM_MESSAGE = why;
      app.pf.beep();
      s.select(field(kFile));
      break;
    }
    case kBegin:
      if (k == key::Enter || k == key::CtrlEnter || k == key::Tab) {
        app.FORM_REQUEST = request::kDone;
        return;
      }
      app.pf.beep();
      s.select(field(kBegin));
      break;
    default: break;
    }
  }
}

} // namespace

void GETDEVICE2_(App& app) { destination_dialog(app, {}); }

void SHOWCANCEL_(App& app) {
  TextDevice out(app.pf.devices, app.pf.err, app.PRINT_DEVICE, fallback_of(app));
  // A destination that could not be opened, with no standard printer to take
  // its place: the report went nowhere too, and the user is told so after it.
  if (out.lost()) return;
  out.write_line("");
  CHKERR(app, "SHWCNCL_/29");
  out.write_line("< Report Cancelled >>");
  CHKERR(app, "SHWCNCL_/30");
  out.write_line("");
  CHKERR(app, "SHWCNCL_/31");
  out.write_line("\f");
  CHKERR(app, "SHWCNCL_/32");
  out.close();
}

namespace {

// The report to PRINT_DEVICE with its progress window; the first device
// error, if any. A disk file that cannot be written ends it at once.
DeviceTrouble run_report(App& app) {
  DeviceTrouble trouble;
  ScreenRun progress(app.pf, kProgress);
  progress.show(kPauseLine, kPauseHint);
  progress.show(kTotal, pic::number(app.db.fed_log.records(), 10, true));
  Run r{app, progress, pic::rtrim(app.REPORT_SCOPE) == "Menu", app.db.LOG.REC_NUM};
  show_counters(r);
  KeyedFile::clear(decl::FED_LOG, &app.db.LOG, KeyedFile::Fill::Low);
  app.db.LOG.REC_NUM = r.kept;
  progress.show(kMessage, pic::centre("Building Index", 30));
  progress.show(kMessage, "");

  DeviceSink printer = pre_open(app.pf.devices, app.pf.err, app.PRINT_DEVICE, fallback_of(app));
  trouble.note(app.pf.err);
  if (app.pf.err.failed() && to_disk(app)) return trouble;
  print_entries(r, std::move(printer), trouble);
  show_counters(r);
  if (r.aborted && !(to_disk(app) && trouble.first.failed())) SHOWCANCEL_(app);
  return trouble;
}

} // namespace

void PRINT_LOG(App& app) {
  app.FORM_REQUEST = request::kChange;
  GETDEVICE2_(app);
  const int32_t kept = app.db.LOG.REC_NUM;
  for (;;) {
    if (app.FORM_REQUEST != request::kDone) return;
    // The screen: a report file of this station's own, without a name on
    // disk (it goes with the process however it ends), reached by the
    // devices as "#CON#.$$$".
    std::optional<TempFile> screen_file;
    std::optional<LentFile> screen_device;
    if (is_console(app.PRINT_DEVICE)) {
      screen_file.emplace("#CON#", ".$$$");
      if (!screen_file->is_open()) {
        app.pf.err.set(screen_file->error());
        CHKERR(app);
        return; // a report for the screen goes nowhere else
      }
      screen_device.emplace(app.pf.devices, kScreenFile, screen_file->fd());
      app.PRINT_DEVICE = kScreenFile;
    }
    const DeviceTrouble trouble = run_report(app);
    if (to_disk(app) && trouble.first.failed()) {
      // Not printed anywhere: the dialog says why and asks for another name.
      const std::string name = app.PRINT_DEVICE;
      app.FORM_MESSAGE = cannot_write(name, trouble.first.text);
      app.FORM_REQUEST = request::kChange;
      app.db.LOG.REC_NUM = kept;
      destination_dialog(app, name);
      continue;
    }
    // The report went to the standard printer, or nowhere: say so.
    tell_device_trouble(app.pf, trouble, app.PRINT_DEVICE);
    if (screen_file) VIEW_OPEN(app, screen_file->fd());
    app.FORM_REQUEST = request::kDone;
    return;
  }
}

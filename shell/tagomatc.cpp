// Program start, file opening and program end.
#include "core/app.h"
#include "logs/logs.h"
#include "platform/store/database_setting.h"
#include "platform/text/field.h"
#include "platform/ui/stop_box.h"
#include "shell/shell.h"

#include <cctype>
#include <cstring>
#include <filesystem>

namespace {
// The data files opened at start, in order.
struct OpenStep {
  KeyedFile DataFiles::*file;
  const char* label;
  bool create; // the options file is never created by the program
};
constexpr OpenStep kOpenSteps[] = {
    {&DataFiles::fed_from, "Fed_from", true}, {&DataFiles::fed_mail, "Fed_mail", true},
    {&DataFiles::fed_to, "Fed_to", true},     {&DataFiles::fed_ctl, "Fed_ctl", false},
    {&DataFiles::printctl, "Printctl", true}, {&DataFiles::fed_log, "Fed_log", true},
};

constexpr uint8_t kOpeningColours = attr_of(7, 0);
constexpr uint8_t kRebuildColours = attr_of(0, 7);

// A start-up message: centred across the whole bottom line.
void bottom_line(Platform& pf, const std::string& text) {
  pf.screen.write(25, 1, pic::centre(text, 80), 0x07);
}

// The program cannot go on without the file: the only way out is to quit.
// What lies behind the error (a database's reason) goes below it; `after`,
// when given, follows the message on standard error.
[[noreturn]] void stop_for(Platform& pf, const std::string& label, const ErrorState& e,
                           const std::string& after = {}) {
  const std::string message = label + ": " + e.text, detail = e.detail;
  try {
    for (;;)
      stop_box(pf, message, detail);
  } catch (ProgramEnd& end) {
    if (end.status == stop::kStatus && !after.empty()) end.message += "\n" + after;
    throw;
  }
}

// A name as the user may type it again: control bytes shown as "?", quoted
// for the shell when it holds anything but the plain characters of a path.
std::string shell_word(const std::string& name) {
  std::string shown;
  bool plain = !name.empty();
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    shown += u < 32 || u == 127 ? '?' : c;
    plain = plain && (std::isalnum(u) || std::strchr("/._-+,:@%=", c));
  }
  if (plain) return shown;
  std::string quoted = "'";
  for (char c : shown)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Started where there are no options: where that is, and how to prepare it.
std::string how_to_begin(const Platform& pf) {
  if (!pf.files.database().empty())
    return "no FED_CTL.DAT (the options) in the database " + describe_database(pf.files.database()) +
           "\nprepare it with: tagomatic-setup --database URL";
  std::error_code ec;
  std::string dir = std::filesystem::absolute(pf.workdir, ec).lexically_normal().string();
  if (ec) dir = pf.workdir;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string word = shell_word(dir);
  return "no FED_CTL.DAT (the options) in " + word + "\nprepare the directory with: tagomatic-setup " + word;
}
} // namespace

void G_OPENFILES(App& app) {
  Platform& pf = app.pf;
  // The anchor of changes across files: without it no file may be opened.
  pf.files.connect();
  if (pf.err.failed()) stop_for(pf, pf.files.anchor_name(), pf.err);
  for (const OpenStep& step : kOpenSteps) {
    KeyedFile& f = app.db.*step.file;
    bottom_line(pf, std::string("SHARING FILE: ") + step.label);
    f.open();
    if (!pf.err.failed()) continue;
    // Why a repair failed, when it did: the reopen's own error would hide it.
    ErrorState cause;
    if (pf.err.code == err::MustRebuild) {
      pf.screen.set_override(kRebuildColours);
      bottom_line(pf, std::string("REBUILDING KEY FILES FOR ") + step.label);
      f.close();
      f.build();
      cause = pf.err;
      f.close();
      f.open();
      pf.screen.set_override(kOpeningColours);
      pf.screen.fill(25, 1, 1, 80, ' ', 0x07);
    } else if (pf.err.code == err::FileNotFound && step.create) {
      f.create();
      cause = pf.err;
      f.close();
      f.open();
    } else if (pf.err.code == err::FileNotFound) {
      stop_for(pf, step.label, pf.err, how_to_begin(pf));
    } else {
      stop_for(pf, step.label, pf.err);
    }
    // Start-up returns only with every file open.
    if (pf.err.failed()) stop_for(pf, step.label, cause.failed() ? cause : pf.err);
    // A record that cannot be read is kept as it is, outside the keys.
    for (int32_t recno : f.take_damaged())
      stop_box(pf, std::string(step.label) + ": record " + std::to_string(recno) + " is damaged; skipped");
  }
  pf.screen.fill(1, 1, 25, 80, ' ', 0x07);
}

void TAGOMATC(App& app) {
  Platform& pf = app.pf;
  pf.screen.set_override(kOpeningColours);
  pf.screen.fill(1, 1, 25, 80, ' ', 0x07);
  pf.help_file = "Tagomatc.hlp";
  pf.files.set_hold_limit(60);
  G_OPENFILES(app);
  pf.screen.set_override(std::nullopt);
  MAIN(app);
}

void LATER_DAZE(App&) {}

ProgramEnd run_program(Platform& pf) {
  ProgramEnd end;
  {
    App app(pf);
    install_procedures(app);
    try {
      TAGOMATC(app);
    } catch (const ProgramEnd& e) {
      // Every window has been closed on the way here; the files close with app.
      end = e;
      LATER_DAZE(app);
    }
  }
  return end;
}

ProgramEnd run_viewer(Platform& pf, const std::string& file) {
  App app(pf);
  pf.help_file = "Tagomatc.hlp";
  try {
    VIEW_(app, file);
  } catch (const ProgramEnd& e) {
    return e;
  }
  return {};
}

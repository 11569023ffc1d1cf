/*
 * Turns the command line into one action: print the help or version, run a subcommand, or start
 * the full-screen program. tagomatic_main parses the options, enters the -C directories, then
 * either hands the operands to a row of kSubcommands or checks the settings before on_terminal
 * takes the screen. The checks come first so that a refusal appears as an ordinary line on
 * standard error. The option and subcommand tables serve both the dispatch and the help text,
 * which keeps the two in step. Results travel back as exit statuses, with complain giving the
 * reason.
 */
#include "shell/command_line.h"

#include "platform/base/clock.h"
#include "platform/base/core_dumps.h"
#include "platform/base/option_table.h"
#include "platform/base/shown_text.h"
#include "platform/platform.h"
#include "platform/secrets/owner_setting.h"
#include "platform/store/database_setting.h"
#include "platform/terminal/terminal.h"
#include "platform/text/text_lines.h"
#include "shell/mouse_setting.h"
#include "shell/printer_setting.h"
#include "shell/shell.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr const char* kProgram = "tagomatic";
// Used here for the help text only. The F1 window takes its file name from Ui::help_file, so a new
// name has to go into both.
constexpr const char* kHelpFile = "Tagomatc.hlp";

enum OptionId { kDirectory, kHelp, kVersion };
// parse_args and option_help both read this table. The id links a row to its case in
// tagomatic_main's switch, so a new row needs a case there too.
constexpr OptionDecl kOptions[] = {
    {kDirectory, "-C", nullptr, "DIR", "run on the data files of DIR, as if started there"},
    {kHelp, "-h", "--help", nullptr, "show this help and end"},
    {kVersion, nullptr, "--version", nullptr, "show the version and end"},
};

const HelpRow kEnvironment[] = {
    {"TAGOMATIC_OWNER_PASSWORD", "the owner password of the enciphered files (else the owner file)"},
    {"XDG_CONFIG_HOME", "where the owner file and the settings file lie (default ~/.config)"},
    {"TAGOMATIC_DATABASE", "the PostgreSQL database of the data files (else the settings file's)"},
    {"TAGOMATIC_MOUSE", "0: leave the mouse to the terminal (else the settings file's mouse)"},
    {"PGPASSFILE, PGSERVICEFILE", "libpq's password and service files (and the other PG* variables)"},
    {"TERM", "the terminal type"},
    {"NO_COLOR", "not empty: draw without colours (bold, reverse)"},
    {"LC_ALL, LC_CTYPE, LANG", "character set (not UTF-8: terminal's line drawing)"},
    {"ESCDELAY", "milliseconds before a lone Esc acts (default 50)"},
    {"CUPS_SERVER", "the print spooler asked for queues (default the system's)"},
    {"LPDEST, PRINTER", "the standard printer, instead of the spooler's default queue"},
    {kCoreDumpsSetting, "1: core dumps as the system has them, for debugging (default none)"},
};

// Text for --help only: the numbers are not tied to the exit_status constants or to what the
// subcommands return, so a change there must be repeated here by hand.
const HelpRow kExitStatuses[] = {
    {"0", "the program ended: Quit, Ctrl-Esc on the menu bar"},
    {"1", "it ended from a Program Stop box or an unexpected error, or could not start (no "
          "FED_CTL.DAT, a wrong owner password, a damaged file, no terminal, a terminal type it "
          "cannot use, an owner password file others may read, a database setting, printer "
          "table or mouse setting it cannot use); standard error says why; view: FILE cannot be read; "
          "import: a bad "
          "row or file, nothing stored; export: a data file cannot be read; printers: the print "
          "spooler cannot be reached; find: no log entry has the number"},
    {"2", "the command line was wrong, or its -C DIR cannot be used; nothing was done"},
    {"backup, restore", "1: nothing was written; standard error says why"},
    {"check", "0: all is well; 1: a problem was found; 2: it could not run, or the owner password is missing "
              "or wrong"},
    {"128+N", "it was ended by signal N (SIGHUP, SIGINT, SIGQUIT, SIGTERM)"},
};

// Enters DIR as `make -C` does; the reason it cannot, or empty.
std::string enter_directory(const std::string& dir) {
  struct stat st {};
  const std::string name = "-C " + shown_text(dir);
  if (::stat(dir.c_str(), &st) != 0) return name + ": " + std::strerror(errno);
  // The stat succeeded, so errno says nothing about this case; ENOTDIR is named outright to get
  // the system's wording for it.
  if (!S_ISDIR(st.st_mode)) return name + ": " + std::strerror(ENOTDIR);
  if (::chdir(dir.c_str()) != 0) return name + ": " + std::strerror(errno);
  return {};
}

// Runs `run` on the terminal, in the working directory, on the data files
// of `database` (empty: those of the working directory), with the mouse
// unless the settings leave it to the terminal.
template <class Run>
int on_terminal(const Installation& where, const std::string& database, bool mouse, Run run) {
  // Declared outside the try block because it must outlive the terminal: its message is printed
  // only after the console has been destroyed.
  ProgramEnd end;
  try {
    // The order of these three matters. The platform keeps a reference to the console, so it is
    // built after it and, as locals go in reverse order, destroyed before it.
    TerminalConsole terminal(mouse);
    SystemClock clock;
    Platform pf(terminal, clock, ".", database);
    pf.program_dir = where.program_dir;
    pf.data_dir = where.data_dir;
    end = run(pf);
  } catch (const std::exception& e) {
    // An exception leaves the block first, which destroys the platform and the console, and then
    // becomes an ordinary end with a failure status and its text as the message.
    end = {exit_status::kFailed, e.what()};
  }
  // The terminal has been handed back by now: what ended the program stays
  // on the user's screen.
  for (size_t at = 0; at < end.message.size();) {
    // One complaint a line, so that the program's name stands before each. For "a\nb" the first
    // round prints "a" and moves to 2, the second prints "b" and moves to 4, past the end. An
    // empty message prints nothing, and a line end at the very end adds no blank complaint.
    size_t line_end = std::min(end.message.find('\n', at), end.message.size());
    complain(end.message.substr(at, line_end - at));
    at = line_end + 1;
  }
  return end.status;
}

// tagomatic view FILE: the report viewer on any text file; no data files.
int run_view(const Installation& where, const std::vector<std::string>& args) {
  // The empty option table means that view has no options of its own.
  const ParsedArgs a = parse_operands({}, args);
  if (!a.error.empty()) return usage_error("view: " + a.error);
  const std::vector<std::string>& operands = a.operands;
  if (operands.empty()) return usage_error("view: no FILE given");
  if (operands.size() > 1)
    return usage_error("view: one FILE only, not '" + shown_text(operands[1]) + "' too");
  const std::string& file = operands[0];
  {
    // Neither a pipe nor a device is opened: the probe tells them by type.
    TextFile probe(file);
    // Tried before the terminal is taken, so that a wrong name is answered on the command line and
    // not on a full screen. ENODEV stands for a file of the wrong type here, and the system's own
    // text for it would mislead.
    if (!probe.is_open()) {
      complain(shown_text(file) + ": " +
               (probe.open_error() == ENODEV ? "not a regular file" : std::strerror(probe.open_error())));
      return exit_status::kFailed;
    }
  }
  // The viewer needs no data files: of the settings only the mouse counts.
  const MouseSetting mouse = read_mouse_setting();
  if (!mouse.problem.empty()) {
    complain(mouse.problem);
    return exit_status::kFailed;
  }
  // The empty database name keeps the viewer off any database. The lambda may hold the file name
  // by reference because on_terminal runs it before returning.
  return on_terminal(where, "", mouse.on, [&](Platform& pf) { return run_viewer(pf, file); });
}

// A subcommand is one row here: its name, its operands, one line of help and
// the function that runs it.
const Subcommand kSubcommands[] = {
    {"view", "FILE", "show a text file (a report saved earlier) in the viewer; needs no data files",
     run_view},
    {"import", "recipients FILE.csv [--dry-run]",
     "add the recipients of a CSV file, all or, when a row is bad, none", run_import},
    {"export", "recipients [--with-cards]", "write the address book to standard output as CSV", run_export},
    {"export", "log [--from DATE] [--to DATE]", "write the transaction log to standard output as CSV",
     run_export},
    {"find", "airbill NUMBER", "print the log entry of an airbill and its recipient's name, company and city",
     run_find},
    {"printers", "[NAME...]",
     "list the print queues, the printer table and where each device name (and each NAME) prints now; needs "
     "no data files",
     run_printers},
    {"backup", "FILE", "copy every data file into the new FILE (mode 0600) while stations work", run_backup},
    {"restore", "FILE DIR", "put a backup into the empty or new directory DIR", run_restore},
    {"restore", "FILE --database URL", "put a backup into the empty PostgreSQL database URL", run_restore},
    {"check", "", "check every data file, record and key (read-only; stations may work)", run_check},
};
} // namespace

// The text goes in as an argument, never as the format, so a percent sign in a file name is
// printed as it is.
void complain(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str()); }

// Returns the usage status so that a caller can complain and leave in one return statement.
int usage_error(const std::string& text) {
  complain(text);
  std::fprintf(stderr, "%sTry '%s --help' for more.\n", tagomatic_usage().c_str(), kProgram);
  return exit_status::kUsage;
}

// Finds the program's directory through the link that Linux keeps to the running executable. When
// the link cannot be read, both directories stay empty, and the search for the F1 help file skips
// empty ones.
Installation Installation::of_running_program() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  Installation in;
  if (ec) return in;
  in.program_dir = exe.parent_path().string();
  // The normalising works on the text alone and folds away any ".." steps. It can leave a slash at
  // the end, as "/usr/bin/.." becomes "/usr/", which the next line drops unless the path is the
  // root itself.
  in.data_dir = (exe.parent_path() / TAGOMATIC_DATA_FROM_BIN).lexically_normal().string();
  if (in.data_dir.size() > 1 && in.data_dir.back() == '/') in.data_dir.pop_back();
  return in;
}

// The span points into a constant table that lasts as long as the program, so callers may keep it.
std::span<const Subcommand> subcommands() { return kSubcommands; }

std::string command_words(const Subcommand& c) {
  // The blank is added only when there are operands: "view FILE", but plain "check". A row without
  // operands must hold an empty string, not a null pointer, since it is dereferenced here.
  return std::string(c.name) + (*c.operands ? " " : "") + c.operands;
}

std::string tagomatic_usage() {
  std::string s = std::string("Usage: ") + kProgram + " [-C DIR] [--help] [--version]\n";
  // A command with two forms has two rows in the table and so gets two usage lines, as export and
  // restore do.
  for (const Subcommand& c : kSubcommands)
    s += std::string("       ") + kProgram + " [-C DIR] " + command_words(c) + "\n";
  return s;
}

std::string tagomatic_help(const Installation& where) {
  std::string s = tagomatic_usage();
  s += "\n" + fill_lines("Tagomatic keeps a shipping desk's senders and address book, prints courier "
                         "airbills and labels on pre-printed forms, and logs them. It runs full screen in a "
                         "terminal of at least 80 x 25 on the data files of the working directory.");
  s += "\nOptions:\n" + option_help(kOptions);
  std::vector<HelpRow> commands;
  for (const Subcommand& c : kSubcommands)
    commands.push_back({command_words(c), c.help});
  s += "\nCommands:\n" + help_rows(commands);
  s += "\nEnvironment:\n" + help_rows(kEnvironment);
  // An empty directory is shown as ".", so the working directory's entry reads "./Tagomatc.hlp".
  auto in = [](const std::string& dir) { return (fs::path(dir.empty() ? "." : dir) / kHelpFile).string(); };
  const HelpRow files[] = {
      {"FED_CTL.DAT", "the options; written by tagomatic-setup, the program needs it"},
      {"FED_FROM.DAT, FED_MAIL.DAT", "the Federal Express and Express Mail senders"},
      {"FED_TO.DAT", "the recipients (the address book)"},
      {"PRINTCTL.DAT", "the printer definitions"},
      {"FED_LOG.DAT", "the transaction log"},
      {"COLOR.DAT", "the colour scheme"},
      {".tagomatic.db", "joins changes to several files into one commit"},
      {"$XDG_CONFIG_HOME/tagomatic/owner", "the owner password setting, mode 0600"},
      {kHelpFile, "the F1 help texts, looked for in the places below"},
  };
  s += "\nFiles (the .DAT files and .tagomatic.db in the working directory):\n" + help_rows(files);
  // A path is never broken: each place on a line of its own.
  s += "\nThe help file is looked for first in\n  " + in(where.program_dir) + ", then\n  " +
       in(where.data_dir) + ", then\n  " + in("") + " (the working directory)\n";
  s += "\nExit status:\n" + help_rows(kExitStatuses);
  s += "\nSee tagomatic(1); tagomatic-setup(1) prepares a working directory.\n";
  return s;
}

int tagomatic_main(int argc, const char* const* argv) {
  // Comes before anything else so that it already holds when the settings, the owner password's
  // among them, are looked at.
  switch_off_core_dumps(std::getenv(kCoreDumpsSetting));
  ParsedArgs args = parse_args(kOptions, argc, argv);
  if (!args.error.empty()) return usage_error(args.error);
  bool help = false, version = false;
  // Directories are only collected while the options are read. Entering them waits until help,
  // version and an unknown command have been dealt with, so "-C nowhere --help" still prints the
  // help.
  std::vector<std::string> dirs;
  for (const ParsedOption& o : args.options) {
    switch (o.id) {
    case kDirectory: dirs.push_back(o.value); break;
    case kHelp: help = true; break;
    case kVersion: version = true; break;
    }
  }
  // The link gives an absolute path, so these directories stay right after -C has changed the
  // working directory.
  const Installation where = Installation::of_running_program();
  if (help) {
    std::fputs(tagomatic_help(where).c_str(), stdout);
    return exit_status::kOk;
  }
  if (version) {
    std::printf("%s %s\n", kProgram, TAGOMATIC_VERSION);
    return exit_status::kOk;
  }
  const Subcommand* command = nullptr;
  if (!args.operands.empty()) {
    // The loop runs on after a match, so the last row of that name wins. This does no harm as long
    // as rows sharing a name also share their function, as the two of export and the two of
    // restore do.
    for (const Subcommand& c : kSubcommands)
      if (args.operands[0] == c.name) command = &c;
    if (!command) return usage_error("unknown command '" + shown_text(args.operands[0]) + "'");
  }
  for (const std::string& dir : dirs) {
    // Directories are entered in the order given, a relative one starting from the one before: "-C
    // a -C b" ends in a/b. The first that fails ends the run.
    if (std::string why = enter_directory(dir); !why.empty()) {
      complain(why);
      return exit_status::kUsage;
    }
  }
  // The function gets the operands without the command's name. Nothing below this line runs for a
  // subcommand, so it must check for itself the settings it depends on, as run_view does with the
  // mouse.
  if (command) return command->run(where, {args.operands.begin() + 1, args.operands.end()});
  // The program creates and changes its files here: say so now rather than
  // in a stop box.
  if (!dirs.empty() && ::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    complain("-C " + shown_text(dirs.back()) + ": the directory is not writable (" + std::strerror(errno) +
             ")");
    // The same status as for a directory that cannot be entered: the fault lies in the command
    // line, and nothing has been done yet.
    return exit_status::kUsage;
  }
  // A password file others may read is refused before anything else, as ssh
  // refuses such a private key.
  if (std::string why = owner_setting_problem(); !why.empty()) {
    complain(why);
    return exit_status::kFailed;
  }
  // So is a database setting that cannot be used: a station must never work
  // on files of its own by mistake.
  const DatabaseSetting database = read_database_setting();
  if (!database.problem.empty()) {
    complain(database.problem);
    return exit_status::kFailed;
  }
  // And a printer table that cannot be used: an airbill must never go to a
  // printer other than the one the desk named.
  PrinterSetting printers = read_printer_setting();
  if (!printers.problem.empty()) {
    complain(printers.problem);
    return exit_status::kFailed;
  }
  const MouseSetting mouse = read_mouse_setting();
  // The last check before the screen is taken; from here on, errors reach the user through
  // on_terminal.
  if (!mouse.problem.empty()) {
    complain(mouse.problem);
    return exit_status::kFailed;
  }
  return on_terminal(where, database.conninfo, mouse.on, [&](Platform& pf) {
    // Works on a copy of the device map and replaces only its printer table, so the rest of the
    // map stays as the platform set it up. This must happen before run_program starts.
    DeviceMap map = pf.devices.map();
    // The table is moved out, not copied, so this lambda can do its work only once; on_terminal
    // calls it a single time.
    map.printers = std::move(printers.table);
    pf.devices.set_map(std::move(map));
    return run_program(pf);
  });
}

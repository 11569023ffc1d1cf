// tagomatic-setup DIR: prepares a working directory with the delivered
// options record and printer definitions, and the owner-password setting.
// Files that exist already are left as they are.
// tagomatic-setup --database URL [--copy DIR]: the same in a PostgreSQL
// database, or the files of DIR moved into it (setup_database.h).
#include "data/delivered.h"
#include "data/files.h"
#include "platform/base/clock.h"
#include "platform/base/core_dumps.h"
#include "platform/base/option_table.h"
#include "platform/base/shown_text.h"
#include "platform/base/unique_fd.h"
#include "platform/store/keyed_file.h"
#include "tools/setup_database.h"
#include "tools/setup_owner.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Reads the command line and then goes one of two ways: with --database the work is handed to
// setup_database, otherwise main prepares the directory itself. For a directory the order matters:
// it is created, the owner password is settled, and then the missing data files are written, as
// they are enciphered under a key that depends on that password. File steps report through one
// ErrorState, shared by main, the FileService and check(). Wrong usage ends with status 2 before
// anything is created, other failures with 1.
constexpr const char* kProgram = "tagomatic-setup";

// The ids tie the rows of kOptions to the branches in main. What is not help, version or database
// is taken there as --copy, so a new id needs a branch of its own.
enum OptionId { kHelp, kVersion, kDatabase, kCopy };
// Both parse_args and option_help read this table, so the options accepted and the options shown
// stay the same.
constexpr OptionDecl kOptions[] = {
    {kHelp, "-h", "--help", nullptr, "show this help and end"},
    {kVersion, nullptr, "--version", nullptr, "show the version and end"},
    {kDatabase, nullptr, "--database", "URL", "prepare the PostgreSQL database URL instead of a directory"},
    {kCopy, nullptr, "--copy", "DIR", "with --database: move the data files of DIR into the database"},
};

// Read by the help alone: the statuses themselves come from the returns in main, usage_error and
// setup_database, and a change there has to be repeated here.
const HelpRow kExitStatuses[] = {
    {"0", "DIR (or the database) is ready (what existed already is left as it was)"},
    {"1", "DIR or a file in it could not be created or written, or the owner password file cannot "
          "be used; no owner password is set for files enciphered already (nothing was changed); "
          "the database could not be reached or prepared, holds another program's tables "
          "or, for --copy, data already; DIR's files are open at a station; nothing was copied"},
    {"2", "the command line was wrong (a URL holding a password too); nothing was done"},
};

// Ends with a line break because usage_error prints its "Try" line directly behind it.
const char* const kUsage = "Usage: tagomatic-setup [--help] [--version] DIR\n"
                           "       tagomatic-setup --database URL [--copy DIR]\n";

// Gathers the text in one string and writes it to stdout, as help that was asked for; usage_error
// writes to stderr.
void print_help() {
  std::string s = kUsage;
  s += "\n" + fill_lines("Prepares DIR (created when missing) as a working directory of tagomatic: writes "
                         "the delivered options FED_CTL.DAT (with an empty FED_TO.DAT enciphered under the "
                         "same key) and the printer definitions PRINTCTL.DAT, each only when it does not "
                         "exist yet, and the owner password setting $XDG_CONFIG_HOME/tagomatic/owner "
                         "(default ~/.config/tagomatic/owner, mode 0600) with a random password when "
                         "neither it nor TAGOMATIC_OWNER_PASSWORD is set, but never while enciphered files "
                         "are there already; it says where the password is: back it up with the data files, "
                         "and copy the file whole to the other stations (its second line marks the password "
                         "as random: files made under it are keyed by one hash, not the slow Argon2id).");
  s += "\n" + fill_lines("With --database it prepares the PostgreSQL database URL (a connection string by "
                         "libpq's rules; keep the password in ~/.pgpass) for stations on several machines: "
                         "its schema, the seven files and the same delivered records. With --copy DIR as "
                         "well it moves the data files of DIR into that database instead, record numbers "
                         "and all, as one change; it refuses a database that already holds data, and DIR "
                         "while a station has its files open.");
  s += "\nOptions:\n" + option_help(kOptions);
  // The core dump setting is named by the constant that main passes to getenv, so the help cannot
  // name another variable.
  const HelpRow env[] = {
      {"TAGOMATIC_OWNER_PASSWORD", "the owner password (then no owner file is written)"},
      {"XDG_CONFIG_HOME", "where the owner file lies (default ~/.config)"},
      {"PGPASSFILE, PGSERVICEFILE", "libpq's password and service files for --database (and the other PG*)"},
      {kCoreDumpsSetting, "1: core dumps as the system has them, for debugging (default none)"},
  };
  s += "\nEnvironment:\n" + help_rows(env);
  s += "\nExit status:\n" + help_rows(kExitStatuses);
  s += "\nSee tagomatic-setup(1) and tagomatic(1).\n";
  std::fputs(s.c_str(), stdout);
}

// Returns the exit status so that main can report and leave in one statement.
int usage_error(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more.\n", kProgram, text.c_str(), kUsage, kProgram);
  return 2;
}

// True when the last step left no failure. It does not clear the error, so a caller has to stop on
// false.
bool check(ErrorState& err, const char* what) {
  if (!err.failed()) return true;
  std::fprintf(stderr, "tagomatic-setup: %s: %s\n", what, err.text.c_str());
  return false;
}

// Create a data file holding `records`; each step's failure is reported with
// its own cause.
template <class R> bool write_file(FileService& svc, const FileDecl& d, const std::vector<R>& records) {
  KeyedFile f(svc, d);
  f.create();
  if (!check(svc.err(), d.name)) return false;
  // Creating the file is enough when there is nothing to put in it. FED_TO.DAT takes this way, so
  // no "wrote" line appears for it.
  if (records.empty()) return true;
  f.open();
  if (!check(svc.err(), d.name)) return false;
  for (const R& r : records) {
    f.add(&r);
    if (!check(svc.err(), d.name)) return false;
  }
  f.close();
  std::printf("wrote %s\n", shown_text(svc.path(d.name)).c_str());
  return true;
}
} // namespace

int main(int argc, char** argv) {
  switch_off_core_dumps(std::getenv(kCoreDumpsSetting)); // it handles the owner password
  ParsedArgs args = parse_args(kOptions, argc, argv);
  if (!args.error.empty()) return usage_error(args.error);
  std::string database, copy_from;
  // Options are handled in the order given, and the check that --copy has its --database waits
  // until after the loop: "--copy X --help" shows the help and ends with 0.
  for (const ParsedOption& o : args.options) {
    if (o.id == kHelp) {
      print_help();
      return 0;
    }
    if (o.id == kVersion) {
      std::printf("%s %s\n", kProgram, TAGOMATIC_VERSION);
      return 0;
    }
    // An empty string stands for "not given", both for the "twice" check and after the loop. An
    // empty value must therefore be refused: --database "" would otherwise go on to prepare a
    // directory.
    std::string& into = o.id == kDatabase ? database : copy_from;
    if (!into.empty())
      return usage_error(std::string(o.id == kDatabase ? "--database" : "--copy") + " twice");
    if (o.value.empty())
      return usage_error(std::string(o.id == kDatabase ? "--database" : "--copy") + " needs a value");
    into = o.value;
  }
  if (!copy_from.empty() && database.empty()) return usage_error("--copy needs --database");
  if (!database.empty()) {
    if (!args.operands.empty())
      return usage_error("a directory is not prepared with --database; --copy names the one to move");
    // An empty copy_from asks for preparing alone. The status returned becomes the exit status,
    // and can be 2 for a URL that is refused.
    return setup_database(database, copy_from);
  }
  if (args.operands.empty()) return usage_error("no directory given");
  if (args.operands.size() > 1)
    return usage_error("one directory only, not '" + shown_text(args.operands[1]) + "' too");
  fs::path dir = args.operands[0];
  std::error_code ec;
  // Makes missing parents too and takes an existing directory as success; with ec passed, a
  // failure is reported below and not thrown.
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "tagomatic-setup: cannot create %s: %s\n", shown_text(dir.string()).c_str(),
                 ec.message().c_str());
    return 1;
  }
  // Must come before the first file is written. The callback names the enciphered files already
  // there, since a new random password would not open them; an empty answer means that the
  // password is settled.
  if (std::string why = ensure_owner_password([&] { return enciphered_files(dir.string()); }); !why.empty()) {
    std::fprintf(stderr, "tagomatic-setup: %s\n", why.c_str());
    return 1;
  }
  ErrorState err;
  FileService svc(err, dir.string());

  // FED_TO.DAT is looked for just in the run that makes FED_CTL.DAT; where the options exist
  // already, a missing recipient file is not made.
  if (!fs::exists(dir / "FED_CTL.DAT")) {
    SystemClock clock;
    if (!write_file(svc, decl::FED_CTL, std::vector<CtlRecord>{delivered_options(today(clock))})) return 1;
    // The recipients are enciphered under the same derived key.
    if (!fs::exists(dir / "FED_TO.DAT") && !write_file(svc, decl::FED_TO, std::vector<RecRecord>{})) return 1;
  }
  // Independent of the options, so a directory that lacks just the printer definitions gets them.
  if (!fs::exists(dir / "PRINTCTL.DAT") && !write_file(svc, decl::PRINTCTL, delivered_printers())) return 1;
  // Reached when nothing above failed, whether files were written or were there already.
  tell_owner_password_place();
  return 0;
}

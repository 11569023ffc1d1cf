// tagomatic backup FILE, tagomatic restore FILE DIR (or --database URL) and
// tagomatic check: the desk's data kept safe, on the data files of the
// working directory (or of the database setting) while stations work on
// them.
#include "backup/backup.h"
#include "platform/base/new_file.h"
#include "platform/base/option_table.h"
#include "platform/base/shown_text.h"
#include "platform/base/unique_fd.h"
#include "platform/secrets/cipher.h"
#include "platform/secrets/owner_setting.h"
#include "platform/store/database_setting.h"
#include "shell/command_line.h"
#include "shell/command_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr const char* kPasswordVariable = "TAGOMATIC_OWNER_PASSWORD";

// Where the owner password comes from, as a person finds it; empty when
// none is set.
std::string password_place() {
  // A variable that is set but empty counts as unset, and the owner setting is looked at instead.
  if (const char* v = std::getenv(kPasswordVariable); v && *v) return kPasswordVariable;
  OwnerSetting s = read_owner_setting();
  const bool set = !s.password.empty();
  // Only the fact that a password is set is needed, so `set` is taken first and the password is
  // wiped before the string is freed.
  cipher::wipe(s.password.data(), s.password.size());
  return set ? owner_password_path() : std::string();
}

std::string now_utc() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // gmtime_r fills the tm given to it instead of a shared static one. The text below is 23
  // characters for a four-digit year, so it fits the 32 bytes with its ending zero.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

// "step: 1,000 of 20,000 records" now and then.
Progress progress_on(ProgressLine& line) {
  // The ProgressLine is captured by reference and must outlive the returned Progress. due() comes
  // first, so the many calls between two redraws format nothing. The noun follows the total, not
  // the part done: "1 of 20 records".
  return [&line](const std::string& step, int64_t done, int64_t total) {
    if (line.due()) line.show(step + ": " + number(done) + " of " + count(total, "record", "records"));
  };
}

// The place of the data files as the backup's header names it.
std::string place_name(const std::string& database) {
  if (!database.empty()) return describe_database(database);
  std::error_code ec;
  // The error_code form does not throw when the working directory cannot be named, for instance
  // because it was removed; "." stands in then.
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string(".") : here.string();
}

enum RestoreOption { kDatabase };
// run_restore takes every parsed option as --database without looking at its id, so a second row
// here needs a test of the id there.
constexpr OptionDecl kRestoreOptions[] = {
    {kDatabase, nullptr, "--database", "URL", "into the PostgreSQL database URL instead of a directory"},
};

} // namespace

// The operands and the data place are checked before the output is opened, so a wrong command line
// makes no file. Success is reported only after complete() has returned 0; each earlier failure
// returns with the output not completed.
int run_backup(const Installation&, const std::vector<std::string>& operands) {
  const ParsedArgs a = parse_operands({}, operands);
  if (!a.error.empty()) return usage_error("backup: " + a.error);
  if (a.operands.empty()) return usage_error("backup: no FILE given");
  if (a.operands.size() > 1)
    return usage_error("backup: one FILE only, not '" + shown_text(a.operands[1]) + "' too");
  const std::string& file = a.operands[0];
  const std::string name = shown_text(file);
  std::string database;
  if (!data_place(database)) return exit_status::kFailed;

  NewFile out(file);
  // open() and complete() return 0 or an errno value. EEXIST is told apart in both places, because
  // a file of that name can be there at the start or appear while the backup is being written.
  if (int e = out.open()) {
    complain(name + ": " +
             (e == EEXIST ? std::string("there is a file of that name already; a backup never replaces one")
                          : std::string(std::strerror(e))));
    return exit_status::kFailed;
  }
  backup_file::Header header;
  header.program = TAGOMATIC_VERSION;
  header.made = now_utc();
  header.from = place_name(database);
  header.engine = database.empty() ? "SQLite files" : "PostgreSQL";
  const std::unique_ptr<StoredFiles> from = stored_files(".", database);
  ProgressLine line;
  // The bytes go out through the lambda as they are produced, and the result of each out.write
  // goes back to write_backup. The report below reads r.header, not the local header, because the
  // list of files with their record counts comes back in the result.
  const BackupResult r = write_backup(
      *from, header, [&](std::string_view bytes) { return out.write(bytes); }, progress_on(line));
  // The progress line is wiped before any message, which would otherwise start on top of it.
  line.done();
  if (!r.failure.empty()) {
    complain(r.failure + "; no backup was written");
    return exit_status::kFailed;
  }
  if (int e = out.complete()) {
    complain(name + ": " +
             (e == EEXIST ? std::string("a file of that name was made meanwhile; the backup was not kept")
                          : std::string(std::strerror(e)) + "; the backup was not kept"));
    return exit_status::kFailed;
  }
  for (const backup_file::Header::File& f : r.header.files)
    std::printf("%s: %s\n", f.name.c_str(),
                f.present ? count(f.records, "record", "records").c_str() : "not there (nothing to back up)");
  std::printf("%s: a backup of %s (%s), %s, %s bytes\n", name.c_str(), shown_text(r.header.from).c_str(),
              r.header.engine.c_str(), count(r.records, "record", "records").c_str(),
              number(r.bytes).c_str());
  // A missing password does not fail the backup, it only changes the closing reminder. The place
  // is either the variable's name or a path, so comparing it with kPasswordVariable tells which
  // wording fits.
  const std::string place = password_place();
  if (place.empty())
    std::printf("the backup is useless without the owner password its enciphered files were made under, and "
                "none is set here (%s, or %s): find it and keep it apart from the backup\n",
                kPasswordVariable, owner_password_path().c_str());
  else
    std::printf("the backup is useless without the owner password, which %s: keep a copy of it apart from "
                "the backup\n",
                place == kPasswordVariable ? "this run took from TAGOMATIC_OWNER_PASSWORD"
                                           : ("is in " + place).c_str());
  return exit_status::kOk;
}

// Everything that can be judged from the command line comes first and ends in a usage error. Then
// come the owner setting and the backup file, and only after those does restore_backup get the
// target.
int run_restore(const Installation&, const std::vector<std::string>& operands) {
  const ParsedArgs a = parse_operands(kRestoreOptions, operands);
  if (!a.error.empty()) return usage_error("restore: " + a.error);
  RestoreTarget to;
  for (const ParsedOption& o : a.options) {
    // to.database doubles as the mark that the option was seen, which works because the next line
    // refuses an empty value. "--database A --database B" therefore fails in the second round.
    if (!to.database.empty()) return usage_error("restore: --database twice");
    if (o.value.empty()) return usage_error("restore: --database needs a value");
    to.database = o.value;
  }
  if (a.operands.empty()) return usage_error("restore: no FILE given");
  // With a directory there are two operands, with a database only FILE. "restore F" has 1 of 2 and
  // lacks DIR; "restore --database URL F D" has 2 where 1 is wanted, so it names both targets and
  // is refused.
  const std::size_t want = to.database.empty() ? 2 : 1;
  if (a.operands.size() < want) return usage_error("restore: no DIR given (or --database URL)");
  if (a.operands.size() > want)
    return usage_error(to.database.empty()
                           ? "restore: FILE and DIR only, not '" + shown_text(a.operands[2]) + "' too"
                           : "restore: into DIR or --database URL, not both");
  if (!to.database.empty()) {
    if (std::string why = database_problem(to.database); !why.empty())
      return usage_error("restore: --database: " + why);
    // The words of a command line can be seen in the process list, so a URL that carries a
    // password is refused even though it is otherwise usable.
    if (database_has_password(to.database))
      return usage_error(std::string("restore: --database: ") + database_password_on_command_line());
  } else {
    to.dir = a.operands[1];
  }
  if (std::string why = owner_setting_problem(); !why.empty()) {
    complain(why);
    return exit_status::kFailed;
  }
  const std::string& file = a.operands[0];
  const std::string name = shown_text(file);
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. Both kinds are then turned away by the
  // fstat below.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd) {
    complain(name + ": " + std::strerror(errno));
    return exit_status::kFailed;
  }
  // The open descriptor is examined, not the path, so the file tested is the very one
  // restore_backup reads.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    complain(name + ": not a regular file");
    return exit_status::kFailed;
  }
  const std::string where = to.database.empty() ? shown_text(to.dir) : describe_database(to.database);
  ProgressLine line;
  const RestoreResult r = restore_backup(fd.get(), to, progress_on(line));
  line.done();
  if (!r.failure.empty()) {
    complain(name + ": " + shown_text(r.failure) + "; nothing was restored");
    return exit_status::kFailed;
  }
  for (const auto& [file_name, records] : r.files)
    std::printf("%s: %s restored\n", file_name.c_str(), count(records, "record", "records").c_str());
  // Damage that was already in the backed-up files is reported but is no failure: the status is
  // still kOk.
  for (const std::string& d : r.damaged)
    std::printf("%s: damaged in the backup as it was in the files backed up; restored as it is, without key "
                "entries\n",
                d.c_str());
  // The header's texts were read from the backup file, not made in this run, so each goes through
  // shown_text before it reaches the terminal.
  std::printf("%s: the backup of %s (%s, made %s by tagomatic %s) is restored into %s and every file of it "
              "checked\n",
              name.c_str(), shown_text(r.header.from).c_str(), shown_text(r.header.engine).c_str(),
              shown_text(r.header.made).c_str(), shown_text(r.header.program).c_str(), where.c_str());
  return exit_status::kOk;
}

int run_check(const Installation&, const std::vector<std::string>& operands) {
  const ParsedArgs a = parse_operands({}, operands);
  if (!a.error.empty()) return usage_error("check: " + a.error);
  if (!a.operands.empty()) return usage_error("check: nothing more, not '" + shown_text(a.operands[0]) + "'");
  if (std::string why = owner_setting_problem(); !why.empty()) {
    complain(why);
    // kFailed is kept for problems found in the data, so whatever stops the check from running
    // returns kUsage, here and below.
    return exit_status::kUsage;
  }
  std::string database;
  if (!data_place(database)) return exit_status::kUsage;
  const std::unique_ptr<StoredFiles> files = stored_files(".", database);
  ProgressLine line;
  const CheckResult r = check_files(
      *files, password_place(),
      [&](const Problem& p) {
        // Problems arrive while the check is still running. Wiping the progress line gives each
        // one a clean row, and since done() also resets the line, the next due() is true at once
        // and it comes back without the usual wait.
        line.done();
        // A null file means that the problem belongs to no single file; a record number of 0 means
        // that it concerns the file as a whole.
        if (!p.file)
          std::printf("%s\n", p.what.c_str());
        else if (p.recno)
          std::printf("%s, record %lld: %s\n", p.file, static_cast<long long>(p.recno), p.what.c_str());
        else
          std::printf("%s: %s\n", p.file, p.what.c_str());
        // Standard output is fully buffered when it goes to a pipe or a file; the flush lets a
        // reader see each problem as it is found.
        std::fflush(stdout);
      },
      progress_on(line));
  line.done();
  if (!r.cannot_run.empty()) {
    complain("check: " + r.cannot_run + "; nothing was checked");
    return exit_status::kUsage;
  }
  for (const std::string& g : r.gone)
    std::printf("%s: not there yet (the program makes it empty at its next start)\n", g.c_str());
  for (const std::string& n : r.not_done)
    std::printf("not checked: %s\n", n.c_str());
  if (r.not_deciphered)
    std::printf("not checked: %s, for want of the owner password\n",
                count(r.not_deciphered, "enciphered record", "enciphered records").c_str());
  const std::string checked = count(r.files, "file", "files") + ", " + count(r.records, "record", "records");
  if (r.problems)
    std::printf("%s found (%s checked)\n", count(r.problems, "problem", "problems").c_str(), checked.c_str());
  else
    std::printf("%s checked: %s\n", checked.c_str(),
                r.password_refused ? "no problem found in what could be read" : "all is well");
  // Problems outrank a refused password: 3 problems with the password refused give 1, no problems
  // with it refused give 2, and 0 needs neither.
  return r.problems ? exit_status::kFailed : r.password_refused ? exit_status::kUsage : exit_status::kOk;
}

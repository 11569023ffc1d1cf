// The command line of tagomatic: its options and subcommands (tables in
// command_line.cpp), --help, --version, -C DIR, and the start of a run on
// the data files of the working directory.
#pragma once
#include <span>
#include <string>
#include <vector>

// Where the running program and its installed data live.
struct Installation {
  std::string program_dir; // the directory of the program file
  std::string data_dir;    // share/tagomatic beside its bin/ directory
  static Installation of_running_program();
};

namespace exit_status {
constexpr int kOk = 0;     // the program ended as the user asked
constexpr int kFailed = 1; // it could not start or run (no terminal, a subcommand's file missing)
constexpr int kUsage = 2;  // the command line was wrong; nothing was done
// 128 + N: ended by the terminating signal N
} // namespace exit_status

// A word after the options that runs something other than the main program,
// with the operands that follow it ("view FILE").
struct Subcommand {
  const char* name;
  const char* operands;                                                            // as --help shows them
  const char* help;                                                                // one line for --help
  int (*run)(const Installation& where, const std::vector<std::string>& operands); // the exit status
};
std::span<const Subcommand> subcommands();
// "view FILE": the command with its operands, as --help shows it.
std::string command_words(const Subcommand& c);

// tagomatic's whole command line; returns the exit status.
int tagomatic_main(int argc, const char* const* argv);

// One line on standard error: "tagomatic: text".
void complain(const std::string& text);
// A wrong command line: the line, the usage; returns exit_status::kUsage.
int usage_error(const std::string& text);

// The address book and the log in and out as CSV (transfer_commands.cpp).
int run_import(const Installation& where, const std::vector<std::string>& operands);
int run_export(const Installation& where, const std::vector<std::string>& operands);
// A log entry by its airbill number (find_command.cpp).
int run_find(const Installation& where, const std::vector<std::string>& operands);
// The print queues, the printer table and where each device name prints (printers_command.cpp).
int run_printers(const Installation& where, const std::vector<std::string>& operands);

// The desk's data kept safe (keeping_commands.cpp).
int run_backup(const Installation& where, const std::vector<std::string>& operands);
int run_restore(const Installation& where, const std::vector<std::string>& operands);
int run_check(const Installation& where, const std::vector<std::string>& operands);

// The texts of --help and of a usage error.
std::string tagomatic_help(const Installation& where);
std::string tagomatic_usage();

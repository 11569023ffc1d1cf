// Command-line options from a declared table, in the usual Unix way:
//   -C DIR   -CDIR   --directory DIR   --directory=DIR
//   --       ends the options; so does the first operand (what follows it
//            belongs to that operand, as a subcommand's own arguments do)
// A lone "-" is an operand. Short options are not bundled ("-hC" is unknown).
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct OptionDecl {
  int id;
  const char* short_name; // "-C", or nullptr
  const char* long_name;  // "--directory", or nullptr
  const char* value;      // the value's name ("DIR") when the option takes one, else nullptr
  const char* help;       // one line for --help
};

struct ParsedOption {
  int id;
  std::string value;
};

struct ParsedArgs {
  std::vector<ParsedOption> options; // in command-line order
  std::vector<std::string> operands;
  std::string error; // non-empty: what was wrong, e.g. "unknown option '-x'"
};

ParsedArgs parse_args(std::span<const OptionDecl> table, int argc, const char* const* argv);
// A subcommand's own arguments (those after its name): its options wherever
// they stand among its operands; "--" ends them.
ParsedArgs parse_operands(std::span<const OptionDecl> table, const std::vector<std::string>& args);

// The options as --help lists them, one line each:
//   "  -C DIR, --directory=DIR  run on ..." with the texts aligned.
std::string option_help(std::span<const OptionDecl> table);

// "name: text" lines aligned as option_help does, for the other lists of a
// --help (environment variables, files, exit statuses).
struct HelpRow {
  std::string name;
  std::string text;
};
// A text longer than its line is broken between words, its further lines
// starting under the text column.
std::string help_rows(std::span<const HelpRow> rows);

// The width of a --help: its lines fit an 80-column terminal.
constexpr size_t kHelpColumns = 79;

// `text` broken between words into lines of at most `width` characters, each
// ended by a line feed, the lines after the first starting with `indent`
// blanks; a line feed in the text ends a line, a word longer than a line
// stands alone on its own.
std::string fill_lines(std::string_view text, size_t width = kHelpColumns, size_t indent = 0);

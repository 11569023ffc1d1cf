/*
 * Turns a command line into options and operands by a declared table, and lays out the same table
 * as help text. parse_args reads options up to the first operand or "--" and reports the first
 * mistake in the error text, keeping what was parsed before it. parse_operands calls it again and
 * again to find options standing among operands. For help, names_of builds the left column,
 * help_rows aligns the rows and fill_lines wraps their texts.
 */
#include "platform/base/option_table.h"

#include "platform/base/shown_text.h"

#include <algorithm>
#include <string_view>

namespace {
const OptionDecl* find_short(std::span<const OptionDecl> table, std::string_view name) {
  for (const OptionDecl& o : table)
    if (o.short_name && name == o.short_name) return &o;
  return nullptr;
}

const OptionDecl* find_long(std::span<const OptionDecl> table, std::string_view name) {
  for (const OptionDecl& o : table)
    if (o.long_name && name == o.long_name) return &o;
  return nullptr;
}

// An argument as a message shows it: no control byte reaches the terminal.
std::string quoted(std::string_view s) { return "'" + shown_text(s) + "'"; }

// The option's names as --help shows them: "-C DIR, --directory=DIR".
std::string names_of(const OptionDecl& o) {
  std::string s;
  if (o.short_name) {
    s += o.short_name;
    // The value's name follows the short name only where there is no long one, so a declaration
    // with both gives "-C, --directory=DIR" and the value is named once.
    if (o.value && !o.long_name) s += std::string(" ") + o.value;
  }
  if (o.long_name) {
    if (!s.empty()) s += ", ";
    s += o.long_name;
    if (o.value) s += std::string("=") + o.value;
  }
  return s;
}
} // namespace

ParsedArgs parse_args(std::span<const OptionDecl> table, int argc, const char* const* argv) {
  ParsedArgs out;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    // An empty argument and a lone "-" are shorter than two characters and so count as operands.
    if (arg.size() < 2 || arg[0] != '-') break; // the first operand
    const OptionDecl* o = nullptr;
    std::string value;
    bool has_value = false;
    if (arg.starts_with("--")) {
      // With "--directory=DIR" the sign is at 11, the name is the first 11 characters and the
      // value starts at 12. Without a sign find gives npos, and substr then takes the whole
      // argument.
      size_t eq = arg.find('=');
      o = find_long(table, arg.substr(0, eq));
      if (o && eq != std::string_view::npos) {
        if (!o->value) {
          out.error = "option " + quoted(o->long_name) + " takes no value";
          return out;
        }
        value = arg.substr(eq + 1);
        // Kept apart from the value itself, as "--directory=" gives an empty value that must not
        // make the next argument the value.
        has_value = true;
      }
    } else {
      o = find_short(table, arg.substr(0, 2));
      if (o && arg.size() > 2) {
        if (!o->value)
          o = nullptr; // "-hx": not an option of ours
        else {
          value = arg.substr(2);
          has_value = true;
        }
      }
    }
    if (!o) {
      out.error = "unknown option " + quoted(arg);
      return out;
    }
    if (o->value && !has_value) {
      if (i + 1 >= argc) {
        out.error = "option " + quoted(arg) + " needs a value (" + o->value + ")";
        return out;
      }
      // The next argument is taken as it stands, even when it begins with a dash.
      value = argv[++i];
    }
    out.options.push_back({o->id, value});
  }
  for (; i < argc; ++i)
    out.operands.emplace_back(argv[i]);
  return out;
}

std::string option_help(std::span<const OptionDecl> table) {
  std::vector<HelpRow> rows;
  for (const OptionDecl& o : table)
    rows.push_back({names_of(o), o.help});
  return help_rows(rows);
}

std::string help_rows(std::span<const HelpRow> rows) {
  size_t width = 0;
  for (const HelpRow& r : rows)
    width = std::max(width, r.name.size());
  // Two blanks before the name and two after the longest one: a longest name of 24 puts the texts
  // at column 28 and leaves them 51 of the 79 columns.
  const size_t text_col = 2 + width + 2;
  std::string s;
  for (const HelpRow& r : rows) {
    s += "  " + r.name;
    s += std::string(width - r.name.size() + 2, ' ');
    // Names so long that little room is left: the text still gets 20 columns.
    const size_t room = text_col + 20 < kHelpColumns ? kHelpColumns - text_col : 20;
    s += fill_lines(r.text, room, text_col);
  }
  return s;
}

std::string fill_lines(std::string_view text, size_t width, size_t indent) {
  std::string out, line;
  auto end_line = [&] {
    // The first line gets no indent, because the caller has already written the name in front of
    // it.
    if (!out.empty()) out += std::string(indent, ' ');
    out += line + "\n";
    line.clear();
  };
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '\n') {
      end_line();
      ++at;
      continue;
    }
    const size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const size_t stop = std::min(text.find_first_of(" \n", start), text.size());
    const std::string_view word = text.substr(start, stop - start);
    // The 1 is the blank before the word. An empty line takes its word whatever its length, so an
    // overlong word cannot loop here.
    if (!line.empty() && line.size() + 1 + word.size() > width) end_line();
    if (!line.empty()) line += ' ';
    line += word;
    at = stop;
  }
  // An empty text still yields one line feed, which ends the row of a name without a text.
  if (!line.empty() || out.empty()) end_line();
  return out;
}

ParsedArgs parse_operands(std::span<const OptionDecl> table, const std::vector<std::string>& args) {
  ParsedArgs out;
  std::vector<std::string> rest;
  size_t end = 0;
  // The part from "--" on is cut off first. Left in, it would be swallowed by one call of
  // parse_args, and the next call would read what follows it as options.
  while (end < args.size() && args[end] != "--")
    ++end;
  rest.assign(args.begin(), args.begin() + long(end));
  // Each round takes the options before one operand, then that operand, and goes on with the rest.
  // From "a -C x b" the first round takes a, the second takes -C with x and then b.
  while (!rest.empty()) {
    // parse_args starts at index 1, so a program name must fill index 0.
    std::vector<const char*> argv{"program"};
    for (const std::string& a : rest)
      argv.push_back(a.c_str());
    ParsedArgs a = parse_args(table, int(argv.size()), argv.data());
    if (!a.error.empty()) {
      out.error = a.error;
      return out;
    }
    out.options.insert(out.options.end(), a.options.begin(), a.options.end());
    if (a.operands.empty()) break;
    out.operands.push_back(a.operands[0]);
    rest.assign(a.operands.begin() + 1, a.operands.end());
  }
  if (end < args.size()) out.operands.insert(out.operands.end(), args.begin() + long(end) + 1, args.end());
  return out;
}

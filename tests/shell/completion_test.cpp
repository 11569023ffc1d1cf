// The bash completion of tagomatic and tagomatic-setup, run by bash: what
// each command line offers for its last word, in a directory of a few
// files; and the options it offers are the ones --help lists.
#include "fixtures/process.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
// Holds one completion script per program under the program's own name. offered() appends the
// first word of the line under test to this path, so it must keep its trailing slash.
const std::string kCompletions = std::string(TAGOMATIC_SOURCE_DIR) + "/completion/";

// Splits at newlines and keeps blank lines, which help_commands() needs to see where its list
// ends. A last line without a newline still counts, and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// What bash completes for `line` (a blank at its end: an empty last word),
// sorted. Run in `dir`.
std::vector<std::string> offered(const std::string& line, const std::string& dir) {
  // Every single blank separates, with no quoting: "tagomatic -C " becomes "tagomatic", "-C" and
  // "". The empty last word is what asks for everything that fits there. Two blanks in a row would
  // put an empty word in the middle.
  std::vector<std::string> words;
  size_t i = 0;
  for (;;) {
    size_t blank = line.find(' ', i);
    words.push_back(line.substr(i, blank == std::string::npos ? std::string::npos : blank - i));
    if (blank == std::string::npos) break;
    i = blank + 1;
  }
  const std::string& program = words[0];
  const std::string function = program == "tagomatic" ? "_tagomatic" : "_tagomatic_setup";
  // Inside the -c script "completion" is $0, the script file $1 and the function $2. After shift 2
  // only the words of the line are left, as bash would hand them over in COMP_WORDS. COMP_CWORD is
  // the index of the last one: 2 for the three words of "tagomatic -C ". The && chain turns a
  // failure of any step, the completion function included, into a non-zero status.
  std::vector<std::string> args{"bash",
                                "--norc",
                                "--noprofile",
                                "-c",
                                "source \"$1\" && f=$2 && shift 2 && COMP_WORDS=(\"$@\") && "
                                "COMP_CWORD=$(($# - 1)) && $f && printf '%s\\n' \"${COMPREPLY[@]}\"",
                                "completion",
                                kCompletions + program,
                                function};
  args.insert(args.end(), words.begin(), words.end());
  Ran r = run_process(args, dir);
  EXPECT_EQ(r.status, 0) << line << ": " << r.err;
  std::vector<std::string> out;
  // With an empty COMPREPLY printf still prints one blank line; dropping it makes "nothing
  // offered" an empty list. One reply to a line keeps "my desk" whole.
  for (const std::string& w : lines_of(r.out))
    if (!w.empty()) out.push_back(w);
  // Byte order, so capitals come before small letters and "-" before both: "OLD.CSV" precedes
  // "book.csv", and "--version" precedes "-C". The expected lists have to be written in this
  // order.
  std::sort(out.begin(), out.end());
  return out;
}

class Completion : public testing::Test {
protected:
  // The names tell the cases apart: a directory with a blank in it, .csv in both cases, and a .txt
  // that "import recipients" must leave out while "view" offers it.
  void SetUp() override {
    std::filesystem::create_directory(dir.path / "desk");
    std::filesystem::create_directory(dir.path / "my desk");
    for (const char* f : {"book.csv", "OLD.CSV", "notes.txt"})
      write_file((dir.path / f).string(), "x\n");
  }
  TempDir dir;
};

using Words = std::vector<std::string>;

// Each line ends where the cursor would stand, so a trailing blank asks for the next word and its
// absence for the rest of the current one. An empty list means that nothing may be offered, as
// where a date or a number has to be typed.
TEST_F(Completion, OffersTheWordsThatFitWhereTheyStand) {
  const struct {
    const char* line;
    Words want;
  } cases[] = {
      {"tagomatic ", {"backup", "check", "export", "find", "import", "printers", "restore", "view"}},
      {"tagomatic f", {"find"}},
      {"tagomatic i", {"import"}},
      {"tagomatic -", {"--help", "--version", "-C", "-h"}},
      {"tagomatic --v", {"--version"}},
      {"tagomatic -C ", {"desk", "my desk"}},
      {"tagomatic -C de", {"desk"}},
      {"tagomatic -C desk ", {"backup", "check", "export", "find", "import", "printers", "restore", "view"}},
      {"tagomatic pr", {"printers"}},
      {"tagomatic printers L", {"LPT1", "LPT2", "LPT3"}},
      {"tagomatic printers LPT1 C", {"COM1", "COM2", "COM3", "COM4", "CON"}},
      {"tagomatic -C desk export l", {"log"}},
      {"tagomatic view ", {"OLD.CSV", "book.csv", "desk", "my desk", "notes.txt"}},
      {"tagomatic view n", {"notes.txt"}},
      {"tagomatic view notes.txt ", {}},
      {"tagomatic import ", {"recipients"}},
      {"tagomatic import -", {"--dry-run"}},
      {"tagomatic import recipients ", {"OLD.CSV", "book.csv", "desk", "my desk"}},
      {"tagomatic import recipients book.csv ", {}},
      {"tagomatic import recipients book.csv -", {"--dry-run"}},
      {"tagomatic export ", {"log", "recipients"}},
      {"tagomatic export recipients -", {"--with-cards"}},
      {"tagomatic export log ", {"--from", "--to"}},
      {"tagomatic export log --from ", {}}, // a date
      {"tagomatic export log --from 2026-12-01 --t", {"--to"}},
      {"tagomatic find ", {"airbill"}},
      {"tagomatic find airbill ", {}}, // a number
      {"tagomatic find airbill 12345 ", {}},
      {"tagomatic b", {"backup"}},
      {"tagomatic backup ", {"OLD.CSV", "book.csv", "desk", "my desk", "notes.txt"}},
      {"tagomatic backup notes.txt ", {}},
      {"tagomatic restore ", {"OLD.CSV", "book.csv", "desk", "my desk", "notes.txt"}},
      {"tagomatic restore -", {"--database"}},
      {"tagomatic restore notes.txt ", {"desk", "my desk"}},
      {"tagomatic restore notes.txt desk ", {}},
      {"tagomatic restore notes.txt --database ", {}}, // a connection string
      {"tagomatic restore notes.txt --database postgresql://db1/tagomatic ", {}},
      {"tagomatic check ", {}},
      {"tagomatic-setup ", {"desk", "my desk"}},
      {"tagomatic-setup -", {"--copy", "--database", "--help", "--version", "-h"}},
      {"tagomatic-setup my", {"my desk"}},
      {"tagomatic-setup desk ", {}},
      {"tagomatic-setup --database ", {}}, // a connection string
      {"tagomatic-setup --database postgresql://db1/tagomatic ", {"--copy"}},
      {"tagomatic-setup --database postgresql://db1/tagomatic --copy ", {"desk", "my desk"}},
      {"tagomatic-setup --database postgresql://db1/tagomatic --copy desk ", {}},
      {"tagomatic-setup --copy desk -", {"--database"}},
      {"tagomatic-setup -- ", {"desk", "my desk"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(offered(c.line, dir.str()), c.want) << "\"" << c.line << "\"";
}

// The option names of a --help's "Options:" lines: "  -h, --help  show ..."
// gives -h and --help, "  --database=URL  ..." gives --database.
Words help_options(const std::string& program) {
  Words names;
  bool in_options = false;
  for (const std::string& line : lines_of(run_process({program, "--help"}).out)) {
    if (line == "Options:") {
      in_options = true;
      continue;
    }
    if (!in_options) continue;
    // The first line that does not start with "  -" ends the list, so an option listed below a
    // wrapped description would be missed.
    if (line.rfind("  -", 0) != 0) break;
    // The names end at the first double blank after the indent: "  -h, --help  show" gives "-h,
    // --help". A line without one is taken to its end.
    const std::string listed = line.substr(2, line.find("  ", 2) - 2);
    for (size_t i = 0; i < listed.size();) {
      size_t end = listed.find(", ", i);
      if (end == std::string::npos) end = listed.size();
      const std::string option = listed.substr(i, end - i);
      // Cuts off the value's name: "-C DIR" gives "-C".
      names.push_back(option.substr(0, option.find_first_of(" =")));
      // Steps over the ", "; after the last name this lies beyond the end and stops the loop.
      i = end + 2;
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The command words of a --help's "Commands:" lines, each once: "  export
// log [--from DATE] ..." gives export.
Words help_commands(const std::string& program) {
  // The set drops repeats of a command listed with several forms and leaves the names in the same
  // byte order as offered().
  std::set<std::string> names;
  bool in_commands = false;
  for (const std::string& line : lines_of(run_process({program, "--help"}).out)) {
    if (line == "Commands:") {
      in_commands = true;
      continue;
    }
    if (!in_commands) continue;
    if (line.empty()) break;
    // Only lines indented by exactly two blanks name a command; deeper ones are skipped without
    // ending the list. In "  export log" the next blank is at 8, so 6 characters are taken.
    if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ')
      names.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  return {names.begin(), names.end()};
}

TEST_F(Completion, OffersTheCommandsThatHelpLists) {
  const Words commands = help_commands(kTagomatic);
  // Stops here if the "Commands:" heading was not found, rather than comparing with an empty list.
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(offered("tagomatic ", dir.str()), commands);
}

TEST_F(Completion, OffersTheOptionsThatHelpLists) {
  const Words tagomatic = help_options(kTagomatic), setup = help_options(kSetup);
  // Two empty lists would compare equal, so each --help must have yielded options before the
  // comparison means anything.
  ASSERT_FALSE(tagomatic.empty());
  ASSERT_FALSE(setup.empty());
  EXPECT_EQ(offered("tagomatic -", dir.str()), tagomatic);
  EXPECT_EQ(offered("tagomatic-setup -", dir.str()), setup);
}
} // namespace

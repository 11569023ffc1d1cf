// The command lines of tagomatic and tagomatic-setup, run as the programs
// they are: what they print and where, their exit statuses, that bad input
// creates and changes nothing, and that the manual pages document every
// option, command, environment variable and exit status their --help lists.
#include "fixtures/env.h"
#include "fixtures/harness.h"
#include "fixtures/process.h"
#include "fixtures/unprivileged.h"
#include "platform/base/option_table.h"
#include "tmux/tmux.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace {
const std::string kBin = TAGOMATIC_BINARY_DIR;

// Every path under `dir` with its size and modification time: a change to
// any of them shows.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    m[fs::relative(e.path(), dir).string()] = std::to_string(st.st_size) + "@" +
                                              std::to_string(st.st_mtim.tv_sec) + "." +
                                              std::to_string(st.st_mtim.tv_nsec);
  }
  return m;
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(CommandLine, BadInputIsOneLineOnStderrWithStatusTwoAndChangesNothing) {
  TempDir d; // the working directory of every run
  write_file(d.file("afile"), "x");
  fs::create_directory(d.path / "adir");
  ASSERT_EQ(0, mkfifo(d.file("apipe").c_str(), 0600));         // opened to read, it would wait for a writer
  EnvVar pw{"TAGOMATIC_OWNER_PASSWORD", "command-line-owner"}; // no owner file written
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message; // the first line on stderr
    bool usage;          // the usage follows it
  } cases[] = {
      {{kTagomatic, "--bogus"}, 2, "tagomatic: unknown option '--bogus'", true},
      {{kTagomatic, "-x"}, 2, "tagomatic: unknown option '-x'", true},
      {{kTagomatic, "-hC"}, 2, "tagomatic: unknown option '-hC'", true},
      {{kTagomatic, "-C"}, 2, "tagomatic: option '-C' needs a value (DIR)", true},
      {{kTagomatic, "--version=2"}, 2, "tagomatic: option '--version' takes no value", true},
      {{kTagomatic, "frobnicate"}, 2, "tagomatic: unknown command 'frobnicate'", true},
      {{kTagomatic, "-C", "missing"}, 2, "tagomatic: -C missing: No such file or directory", false},
      {{kTagomatic, "-C", "afile"}, 2, "tagomatic: -C afile: Not a directory", false},
      {{kTagomatic, "-Cadir", "-C", "missing"}, 2, "tagomatic: -C missing: No such file or directory", false},
      {{kTagomatic, "-C", "missing", "--bogus"}, 2, "tagomatic: unknown option '--bogus'", true},
      {{kSetup, "--bogus"}, 2, "tagomatic-setup: unknown option '--bogus'", true},
      {{kSetup, "-x", "desk"}, 2, "tagomatic-setup: unknown option '-x'", true},
      {{kSetup}, 2, "tagomatic-setup: no directory given", true},
      {{kSetup, "one", "two"}, 2, "tagomatic-setup: one directory only, not 'two' too", true},
      {{kSetup, "afile"}, 1, "tagomatic-setup: cannot create afile: Not a directory", false},
      {{kTagomatic, "view"}, 2, "tagomatic: view: no FILE given", true},
      {{kTagomatic, "view", "afile", "adir"}, 2, "tagomatic: view: one FILE only, not 'adir' too", true},
      {{kTagomatic, "view", "adir"}, 1, "tagomatic: adir: Is a directory", false},
      {{kTagomatic, "view", "missing"}, 1, "tagomatic: missing: No such file or directory", false},
      {{kTagomatic, "view", "/dev/null"}, 1, "tagomatic: /dev/null: not a regular file", false},
      {{kTagomatic, "view", "apipe"}, 1, "tagomatic: apipe: not a regular file", false},
      {{kTagomatic, "view", "--", "missing"}, 1, "tagomatic: missing: No such file or directory", false},
      {{kTagomatic, "view", "--", "-q"}, 1, "tagomatic: -q: No such file or directory", false},
      {{kTagomatic, "view", "-q"}, 2, "tagomatic: view: unknown option '-q'", true},
      // What the command line names is shown with its control bytes as "?".
      {{kTagomatic, "view", "x\x1b[2J"}, 1, "tagomatic: x?[2J: No such file or directory", false},
      {{kTagomatic, "view", "afile", "b\x1b[2J"}, 2, "tagomatic: view: one FILE only, not 'b?[2J' too", true},
      {{kTagomatic, "-C", "m\x1b]0;t\x07"}, 2, "tagomatic: -C m?]0;t?: No such file or directory", false},
      {{kTagomatic, "fr\x1b[2Job"}, 2, "tagomatic: unknown command 'fr?[2Job'", true},
      {{kTagomatic, "--b\x1b[2J"}, 2, "tagomatic: unknown option '--b?[2J'", true},
      {{kTagomatic, "export", "log", "--from", "\x1b[2J"},
       2,
       "tagomatic: export log: --from ?[2J: not a date (YYYY-MM-DD or MM/DD/YY)",
       true},
      {{kSetup, "afile/x\x1b[2J"}, 1, "tagomatic-setup: cannot create afile/x?[2J: Not a directory", false},
      {{kTagomatic, "-C", "missing", "view", "afile"},
       2,
       "tagomatic: -C missing: No such file or directory",
       false},
  };
  const auto before = snapshot(d.path);
  for (const Case& c : cases) {
    std::string what = c.args[0].substr(kBin.size() + 1);
    for (size_t i = 1; i < c.args.size(); ++i)
      what += " " + c.args[i];
    Ran r = run_process(c.args, d.path.string(), 20000); // ended when it hangs
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(first_line(r.err), c.message) << what;
    std::string program = fs::path(c.args[0]).filename().string();
    if (c.usage) {
      EXPECT_NE(r.err.find("\nUsage: " + program + " "), std::string::npos) << what << "\n" << r.err;
    } else {
      EXPECT_EQ(r.err, c.message + "\n") << what;
    }
    EXPECT_EQ(snapshot(d.path), before) << what;
  }
}

TEST(CommandLine, HelpAndVersionGoToStdoutAndEndWithStatusZero) {
  TempDir d;
  const std::string share = (fs::path(kBin) / ".." / "share" / "tagomatic").lexically_normal().string();
  Ran help = run_process({kTagomatic, "--help"}, d.path.string());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const std::string& text :
       {std::string("Usage: tagomatic [-C DIR] [--help] [--version]"), std::string("-C DIR"),
        std::string("-h, --help"), std::string("TAGOMATIC_OWNER_PASSWORD"), std::string("ESCDELAY"),
        std::string("FED_CTL.DAT"), std::string("$XDG_CONFIG_HOME/tagomatic/owner"), std::string("view FILE"),
        kBin + "/Tagomatc.hlp, then", share + "/Tagomatc.hlp, then", std::string("./Tagomatc.hlp"),
        std::string("128+N")})
    EXPECT_NE(help.out.find(text), std::string::npos) << text << " not in\n" << help.out;
  // The help file places in the order they are tried.
  EXPECT_LT(help.out.find(kBin + "/Tagomatc.hlp"), help.out.find(share + "/Tagomatc.hlp"));
  EXPECT_LT(help.out.find(share + "/Tagomatc.hlp"), help.out.find("./Tagomatc.hlp"));
  EXPECT_EQ(run_process({kTagomatic, "-h"}).out, help.out);
  EXPECT_EQ(run_process({kTagomatic, "-C", "/nonexistent", "--help"}).out, help.out) << "help first";

  Ran version = run_process({kTagomatic, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tagomatic ") + TAGOMATIC_VERSION + "\n");

  Ran setup_help = run_process({kSetup, "--help"}, d.path.string());
  EXPECT_EQ(setup_help.status, 0);
  EXPECT_TRUE(setup_help.out.starts_with("Usage: tagomatic-setup [--help] [--version] DIR\n"))
      << setup_help.out;
  EXPECT_EQ(run_process({kSetup, "--version"}).out,
            std::string("tagomatic-setup ") + TAGOMATIC_VERSION + "\n");
  EXPECT_TRUE(fs::is_empty(d.path)) << "no directory named --help";
}

// Both --help texts fit an 80-column terminal. The places where the help
// file is looked for are paths of this build tree; they are measured as an
// installed program's (/usr/bin, /usr/share/tagomatic).
TEST(CommandLine, HelpFitsIn80Columns) {
  const std::string share = (fs::path(kBin) / ".." / "share" / "tagomatic").lexically_normal().string();
  for (const std::string& program : {kTagomatic, kSetup}) {
    std::string help = run_process({program, "--help"}).out;
    for (auto [tree, installed] : {std::pair{share, "/usr/share/tagomatic"}, std::pair{kBin, "/usr/bin"}})
      for (size_t at = help.find(tree); at != std::string::npos; at = help.find(tree, at))
        help.replace(at, tree.size(), installed);
    ASSERT_FALSE(help.empty()) << program;
    for (const std::string& line : tmux_test::split_lines(help))
      EXPECT_LE(line.size(), 80u) << program << ":\n" << line;
  }
}

TEST(CommandLine, SetupTakesADirectoryAfterDoubleDash) {
  TempDir d;
  EnvVar pw{"TAGOMATIC_OWNER_PASSWORD", "command-line-owner"};
  Ran r = run_process({kSetup, "--", "-desk"}, d.path.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(d.path / "-desk" / "FED_CTL.DAT"));
  EXPECT_TRUE(fs::exists(d.path / "-desk" / "PRINTCTL.DAT"));
}

// "--" ends view's options too: a FILE whose name begins with "-" is viewed
// (here it gets as far as the terminal, which the test has none of).
TEST(CommandLine, ViewTakesAFileAfterDoubleDash) {
  TempDir d;
  write_file(d.file("-saved.txt"), "a saved report\n");
  Ran r = run_process({kTagomatic, "view", "--", "-saved.txt"}, d.path.string(), 20000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tagomatic: standard input and output must be a terminal\n");
}

// view tells a device by its type without opening it: opening one may do
// something by itself (a tape rewinds, a port waits for its line). A node of
// no driver shows it: opened, it would fail as "No such device or address".
TEST(CommandLine, ViewNeverOpensADevice) {
  TempDir d;
  if (mknod(d.file("adevice").c_str(), S_IFCHR | 0600, makedev(240, 77)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  Ran r = run_process({kTagomatic, "view", "adevice"}, d.path.string(), 20000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tagomatic: adevice: not a regular file\n");
}

TEST(CommandLine, WithoutATerminalItEndsWithStatusOneBeforeTouchingTheFiles) {
  TempDir d;
  Ran r = run_process({kTagomatic, "-C", d.path.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tagomatic: standard input and output must be a terminal\n");
  EXPECT_TRUE(fs::is_empty(d.path));
}

TEST(CommandLine, ADirectoryThatIsNotWritableIsRefusedAtOnce) {
  TempDir d;
  fs::create_directory(d.path / "ro");
  const std::string ro = (d.path / "ro").string();
  std::string seen = as_unprivileged(d.path.string(), [&] {
    ::chmod(ro.c_str(), 0555);
    Ran r = run_process({kTagomatic, "-C", ro});
    return std::to_string(r.status) + " " + r.err;
  });
  EXPECT_EQ(seen, "2 tagomatic: -C " + ro + ": the directory is not writable (Permission denied)\n");
  EXPECT_TRUE(fs::is_empty(ro));
  ::chmod(ro.c_str(), 0700);
}

// The program on a terminal, started elsewhere with -C: it runs on the files
// of that directory and leaves the one it was started in alone.
TEST(CommandLine, MinusCRunsOnTheDataFilesOfItsDirectory) {
  TAGO_NEED_TMUX();
  TempDir desk, elsewhere;
  ASSERT_EQ(run_setup({desk.str()}, "tmux-owner").status, 0);
  tmux_test::Tmux t(tmux_test::program_in(elsewhere.str(), "TAGOMATIC_OWNER_PASSWORD=tmux-owner",
                                          "-C '" + desk.str() + "'"));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  ASSERT_TRUE(tmux_test::quit_by_the_menus(t));
  for (const char* f : {"FED_FROM.DAT", "FED_MAIL.DAT", "FED_TO.DAT", "FED_LOG.DAT", "COLOR.DAT"})
    EXPECT_TRUE(fs::exists(desk.path / f)) << f;
  EXPECT_TRUE(fs::is_empty(elsewhere.path));
}

// ---- the manual pages against --help

// A manual page as plain text: the roff escapes it uses undone.
std::string man_text(const std::string& page) {
  std::string s = read_file(std::string(TAGOMATIC_SOURCE_DIR) + "/man/" + page);
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"\\-", "-"}, {"\\e", "\\"}, {"\\&", ""}, {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}};
  for (auto [from, to] : kEscapes)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::string(to).size()))
      s.replace(at, std::string(from).size(), to);
  return s;
}

// The text of one ".SH NAME" section of a manual page.
std::string man_section(const std::string& text, const std::string& name) {
  size_t start = text.find(".SH " + name + "\n");
  if (start == std::string::npos) return {};
  size_t end = text.find("\n.SH ", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::set<std::string> words_of(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '"') {
      if (!word.empty()) words.insert(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// The names of the rows of one "Heading:" list of a --help: "-C DIR" gives
// "-C", "-h, --help" gives "-h" and "--help", "LPDEST, PRINTER" both.
std::vector<std::string> help_names(const std::string& help, const std::string& heading) {
  std::vector<std::string> names;
  size_t at = help.find("\n" + heading + ":\n");
  if (at == std::string::npos) return names;
  std::istringstream in(help.substr(at + heading.size() + 3));
  std::string line;
  static const std::regex kRow(R"(^  (\S.*?)(  +\S.*)?$)");
  while (std::getline(in, line) && line.starts_with("  ")) {
    std::smatch m;
    if (!std::regex_match(line, m, kRow) || line.starts_with("   ")) continue;
    std::string field = m[1];
    for (size_t start = 0; start < field.size();) {
      size_t comma = field.find(", ", start);
      std::string name = field.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      name = name.substr(0, name.find_first_of(" ="));
      names.push_back(name);
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
  }
  return names;
}

TEST(ManPages, DocumentEveryOptionVariableAndExitStatusThatHelpLists) {
  struct Page {
    std::string program, page;
  } pages[] = {{kTagomatic, "tagomatic.1"}, {kSetup, "tagomatic-setup.1"}};
  for (const Page& p : pages) {
    const std::string help = run_process({p.program, "--help"}).out;
    const std::string man = man_text(p.page);
    ASSERT_FALSE(help.empty()) << p.program;
    struct List {
      const char* heading;
      const char* section;
      size_t at_least;
    } lists[] = {{"Options", "OPTIONS", 2},
                 {"Commands", "COMMANDS", 0},
                 {"Environment", "ENVIRONMENT", 2},
                 {"Exit status", "EXIT STATUS", 3}};
    for (const List& l : lists) {
      const std::vector<std::string> names = help_names(help, l.heading);
      EXPECT_GE(names.size(), l.at_least) << p.page << " " << l.heading;
      const std::string section = man_section(man, l.section);
      EXPECT_TRUE(names.empty() || !section.empty()) << p.page << " has no " << l.section;
      const std::set<std::string> words = words_of(section);
      for (const std::string& name : names)
        EXPECT_TRUE(words.contains(name))
            << p.page << ": " << name << " (" << l.heading << ") not in " << l.section;
    }
  }
}
} // namespace

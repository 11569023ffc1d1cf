// The station's printer table: the `printer` lines of the settings file. A
// good table maps device names to queues of any length; a bad line stops
// the program at start, naming the file and the line, before it takes the
// terminal or touches a file.
#include "fixtures/env.h"
#include "fixtures/process.h"
#include "shell/printer_setting.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Writes the table as one string, such as "1:FEDX=FedEx-desk2;", so that a single comparison
// covers line numbers, names, queues and their order.
std::string table_text(const PrinterTable& t) {
  std::string s;
  for (const PrinterLine& p : t)
    s += std::to_string(p.line) + ":" + p.name + "=" + p.queue + ";";
  return s;
}

TEST(PrinterSetting, GoodLinesMakeTheTable) {
  const struct {
    const char* file;
    const char* table;
  } cases[] = {
      {"", ""},
      {"# Tagomatic settings\ndatabase = shipping\n", ""},
      {"printer FEDX = FedEx-desk2\n", "1:FEDX=FedEx-desk2;"},
      {"\n# desk 2\nprinter LPT1=Epson_LQ-590\r\n  printer\tprn =\tReports@desk2  \n",
       "3:LPT1=Epson_LQ-590;4:prn=Reports@desk2;"},
      // A queue's name may be long: CUPS allows 127 bytes.
      {"printer OUT = A-very-long-queue-name-for-the-airbills-on-the-second-desk-by-the-door\n",
       "1:OUT=A-very-long-queue-name-for-the-airbills-on-the-second-desk-by-the-door;"},
      {"printer NUL = Discarder\nprinter COM1 = serial-queue\n", "1:NUL=Discarder;2:COM1=serial-queue;"},
  };
  for (const auto& c : cases) {
    // The settings file has to be in place before the read and stay there through it, so each case
    // makes its own.
    SettingsHome s(c.file);
    const PrinterSetting got = read_printer_setting();
    EXPECT_EQ(got.problem, "") << c.file;
    EXPECT_EQ(table_text(got.table), c.table) << c.file;
  }
}

// Each bad line is refused with its number and what is wrong with it
// ("@" stands for the file's path); the table is then empty.
TEST(PrinterSetting, ABadLineIsRefusedWithItsNumber) {
  const struct {
    const char* file;
    const char* problem;
  } cases[] = {
      {"printer FEDX\n", "the settings file @, line 1: a printer line is: printer NAME = QUEUE"},
      {"printer\n", "the settings file @, line 1: a printer line is: printer NAME = QUEUE"},
      {"# one\nprinter = FedEx\n", "the settings file @, line 2: a printer line is: printer NAME = QUEUE"},
      {"printer  = FedEx\n", "the settings file @, line 1: a printer line is: printer NAME = QUEUE"},
      {"printer FEDX =\n", "the settings file @, line 1: the queue \"\" of FEDX: no queue is named"},
      {"printer FEDX = FedEx desk\n",
       "the settings file @, line 1: the queue \"FedEx desk\" of FEDX: a queue's name holds no blank, "
       "control code, /, \\, ?, # or quote"},
      {"printer FEDX = ipp://host/printers/x\n",
       "the settings file @, line 1: the queue \"ipp://host/printers/x\" of FEDX: a queue's name holds no "
       "blank, control code, /, \\, ?, # or quote"},
      {"printer EPSON = Epson_LQ-590\n",
       "the settings file @, line 1: the device name \"EPSON\" is longer than 4 characters, which the "
       "options' device field holds"},
      {"printer F X = FedEx\n", "the settings file @, line 1: the device name \"F X\" holds a blank"},
      {"printer +OUT = FedEx\n",
       "the settings file @, line 1: the device name \"+OUT\" begins with +, which only the options' device "
       "may put in front of a name"},
      {"printer a/b = FedEx\n",
       "the settings file @, line 1: the device name \"a/b\" holds a path or control code"},
      {"printer ..= FedEx\n",
       "the settings file @, line 1: the device name \"..\" holds a path or control code"},
      {"printer con = FedEx\n",
       "the settings file @, line 1: CON is the screen (the print preview), never a printer"},
      {"printer FEDX = A\n\nprinter fedx = B\n",
       "the settings file @, line 3: the device fedx has a printer line already (line 1)"},
      {"printer FEDX = FedEx\nprinters LPT1 = Epson\nprinter X = \n",
       "the settings file @, line 3: the queue \"\" of X: no queue is named"},
      {"printer FEDX = \x1b[2J\n", "the settings file @, line 1: the queue \"?[2J\" of FEDX: a queue's name "
                                   "holds no blank, control code, "
                                   "/, \\, ?, # or quote"},
  };
  for (const auto& c : cases) {
    SettingsHome s(c.file);
    const PrinterSetting got = read_printer_setting();
    std::string problem = c.problem;
    // Every expected text must hold an "@": without one, find() gives npos and replace() throws.
    // Only the first is replaced.
    problem.replace(problem.find('@'), 1, s.path);
    EXPECT_EQ(got.problem, problem) << c.file;
    // Good lines before the bad one are dropped too: in the fedx case FEDX = A was valid, yet no
    // table is left.
    EXPECT_TRUE(got.table.empty()) << c.file;
  }
}

TEST(PrinterSetting, ABadLineStopsTheStartBeforeTheTerminal) {
  SettingsHome s("# Tagomatic settings\nprinter FEDX = FedEx-desk2\n\nprinter LPT1 Epson_LQ-590\n");
  EnvVar pw{"TAGOMATIC_OWNER_PASSWORD", "x"};
  TempDir work;
  // The shell enters an empty directory and exec puts the program in its own place, so the status
  // is the program's. Input comes from /dev/null, so nothing can wait for a key.
  Ran r = run_process(
      {"sh", "-c",
       "cd '" + work.path.string() + "' && exec '" + TAGOMATIC_BINARY_DIR + "/tagomatic' </dev/null"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "") << "nothing sent to the terminal";
  // The whole error output is compared, so a second message or a missing line end fails as well.
  EXPECT_EQ(r.err,
            "tagomatic: the settings file " + s.path + ", line 4: a printer line is: printer NAME = QUEUE\n");
  // An empty directory shows that the settings are read before any data file is created.
  EXPECT_TRUE(fs::is_empty(work.path)) << "no files of its own made";
}

} // namespace

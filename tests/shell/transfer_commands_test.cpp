// tagomatic import and export run as the program: what they write and
// where, their exit statuses, and that a bad command line or a bad file
// changes nothing.
#include "fixtures/env.h"
#include "fixtures/harness.h"
#include "fixtures/process.h"
#include "fixtures/records.h"
#include "fixtures/store_place.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// With no newline in the text, find gives npos and substr returns the whole string, so one-line
// and empty outputs work too.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// A working directory made by tagomatic-setup, with CSV files of its own.
struct Desk {
  TempDir dir;
  TempDir config;
  EnvVar pw{"TAGOMATIC_OWNER_PASSWORD", "transfer-owner"};
  // Reads config, so config must stay declared above it. Both variables are set before the
  // constructor's body starts tagomatic-setup. A second Desk in the same test sets them again, and
  // later runs of the first desk then see the second one's configuration directory.
  EnvVar xdg{"XDG_CONFIG_HOME", config.str()};
  Desk() {
    // An EXPECT, because gtest's ASSERT macros cannot be used in a constructor: after a failed
    // set-up the test still goes on, and its later failures follow from this one.
    Ran r = run_process({kSetup, dir.path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // Returns the bare name, not a path: run() starts the program inside dir, where the name alone
  // finds the file.
  std::string write(const std::string& name, const std::string& text) {
    dir.write(name, text);
    return name;
  }
  // Takes its own copy of the arguments, since the program's path is put in front of them; the
  // caller's list, often a const table row, stays as it was.
  Ran run(std::vector<std::string> args) {
    args.insert(args.begin(), kTagomatic);
    return run_process(args, dir.path.string());
  }
  // The data files, each with its size and contents' time.
  std::map<std::string, std::string> files() {
    // Keyed by file name, so two snapshots compare equal whatever order the directory is read in,
    // and a file added or removed shows as well as a changed one.
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir.path)) {
      // The tests write CSV files themselves, some of them after a snapshot, so these must not
      // count as a change.
      if (e.path().extension() == ".csv") continue;
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      // The time goes down to nanoseconds, so a file rewritten at the same size a moment later
      // still differs. The bytes themselves are not compared.
      m[e.path().filename().string()] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) +
                                        "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return m;
  }
};

// Two good rows that try the reader: a comma inside quotes, a UTF-8 letter, empty fields, CRLF
// line ends, and a company left blank beside a name. Only the first has a card number and expiry
// date, which the export tests look for.
const std::string kGood = "R_NAME,R_COMPANY,R_COUNTRY,R_PHONE,PAYMENT,PAYMENT_LINE,EXPIRE_DATE\r\n"
                          "Lee Park,\"Harbor, Supply\",USA,3125550199,Credit card,4111111111111111,12/27\r\n"
                          "J\xC3\xBCrgen,,Germany,030 1234,Sender,,\r\n";

TEST(TransferCommands, BadCommandLinesAreStatusTwoAndChangeNothing) {
  Desk d;
  d.write("good.csv", kGood);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"import"}, "tagomatic: import: what? 'import recipients FILE.csv'"},
      {{"import", "log", "good.csv"}, "tagomatic: import: only recipients, not 'log'"},
      {{"import", "recipients"}, "tagomatic: import recipients: no FILE given"},
      {{"import", "recipients", "good.csv", "good.csv"},
       "tagomatic: import recipients: one FILE only, not 'good.csv' too"},
      {{"import", "recipients", "--bogus", "good.csv"}, "tagomatic: import: unknown option '--bogus'"},
      {{"import", "recipients", "good.csv", "--dry-run=yes"},
       "tagomatic: import: option '--dry-run' takes no value"},
      {{"export"}, "tagomatic: export: what? 'export recipients' or 'export log'"},
      {{"export", "senders"}, "tagomatic: export: recipients or log, not 'senders'"},
      {{"export", "log", "extra"}, "tagomatic: export log: nothing more, not 'extra'"},
      {{"export", "log", "--with-cards"},
       "tagomatic: export log: --with-cards is for the recipients; the log holds no cards"},
      {{"export", "recipients", "--from", "2026-01-01"},
       "tagomatic: export recipients: --from is for the log"},
      {{"export", "log", "--from", "2026-13-01"},
       "tagomatic: export log: --from 2026-13-01: not a date (YYYY-MM-DD or MM/DD/YY)"},
      {{"export", "log", "--to"}, "tagomatic: export: option '--to' needs a value (DATE)"},
  };
  // Taken once before the loop and compared once after it, so a difference says that some case
  // changed a file but not which.
  const auto before = d.files();
  for (const Case& c : cases) {
    // The arguments joined again, such as " import log good.csv", to name the case in a failure.
    std::string what;
    for (const std::string& a : c.args)
      what += " " + a;
    Ran r = d.run(c.args);
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(first_line(r.err), c.message) << what;
    // The newline in front of "Usage" shows that the usage text begins a line of its own below the
    // message compared above.
    EXPECT_NE(r.err.find("\nUsage: tagomatic "), std::string::npos) << what;
  }
  EXPECT_EQ(d.files(), before);
}

TEST(TransferCommands, ImportThenExportAndBackElsewhere) {
  Desk d;
  d.write("good.csv", kGood);
  // The dry runs come before the real import on purpose: had one of them stored its rows, the
  // import would not be expected to report numbers 1 to 2.
  Ran dry = d.run({"import", "recipients", "--dry-run", "good.csv"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "good.csv: 2 recipients checked, all good; nothing stored (--dry-run)\n");
  EXPECT_EQ(d.run({"import", "recipients", "good.csv", "--dry-run"}).out, dry.out) << "options anywhere";
  Ran in = d.run({"import", "recipients", "good.csv"});
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.err, "");
  EXPECT_EQ(in.out, "good.csv: 2 recipients imported, numbers 1 to 2\n");

  Ran out = d.run({"export", "recipients", "--with-cards"});
  EXPECT_EQ(out.status, 0) << out.err;
  // The columns come out in the program's order, not the file's: phone now stands before company.
  // The phone typed as 3125550199 is grouped as 312 555-0199, and the company is quoted again for
  // its comma.
  EXPECT_NE(out.out.find("Lee Park,312 555-0199,\"Harbor, Supply\""), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("4111111111111111"), std::string::npos);
  EXPECT_NE(out.out.find("J\xC3\xBCrgen"), std::string::npos);
  Ran plain = d.run({"export", "recipients"});
  EXPECT_EQ(plain.out.find("4111111111111111"), std::string::npos) << "no card numbers without --with-cards";
  // The expiry date is held back together with the card number.
  EXPECT_EQ(plain.out.find("12/27"), std::string::npos);

  // Into another desk, by -C: the same address book comes out again.
  Desk other;
  other.write("book.csv", out.out);
  // No working directory is passed to run_process, so -C alone leads to the other desk, and the
  // relative book.csv is found there.
  Ran back = run_process({kTagomatic, "-C", other.dir.path.string(), "import", "recipients", "book.csv"});
  EXPECT_EQ(back.status, 0) << back.err;
  // Byte for byte the same, so the import must take back what the export writes, the grouped phone
  // number included.
  EXPECT_EQ(other.run({"export", "recipients", "--with-cards"}).out, out.out);

  // One date in each accepted form. The command line is good, so the missing log gives status 1,
  // not the 2 of a bad command line.
  Ran log = d.run({"export", "log", "--from", "1/1/26", "--to", "2026-12-31"});
  EXPECT_EQ(log.status, 1) << "no log yet: the program makes it when it first starts";
  EXPECT_EQ(log.err, "tagomatic: FED_LOG.DAT: FILE NOT FOUND\n");
}

TEST(TransferCommands, BadRowsAreToldAndNothingIsStored) {
  Desk d;
  d.write("bad.csv",
          "R_NAME,R_STATE,PAYMENT\r\nLee,IL,Sender\r\nKim,Illinois,Sender\r\n,,\r\nAnn,NY,IOU\r\n");
  const auto before = d.files();
  Ran r = d.run({"import", "recipients", "bad.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "tagomatic: bad.csv, line 3: R_STATE is 8 characters long; it holds 2\n"
      "tagomatic: bad.csv, line 4: R_NAME and R_COMPANY are both blank: a recipient needs a name or a "
      "company\n"
      "tagomatic: bad.csv, line 5: PAYMENT is \"IOU\", not one of Sender, Recipient, Third party, Credit "
      "card, Cash\n"
      "tagomatic: bad.csv: 3 bad rows of 4; nothing was stored\n");
  EXPECT_EQ(d.files(), before);
  // The same rows from a file whose name holds an escape: shown as "?".
  d.write("b\x1b]0;x\x07.csv", "R_NAME,R_STATE\r\nKim,Illinois\r\n");
  // Both control bytes, 0x1B and 0x07, turn into "?", while the printable "]0;x" between them
  // stays.
  Ran named = d.run({"import", "recipients", "b\x1b]0;x\x07.csv"});
  EXPECT_EQ(named.err, "tagomatic: b?]0;x?.csv, line 2: R_STATE is 8 characters long; it holds 2\n"
                       "tagomatic: b?]0;x?.csv: 1 bad row of 1; nothing was stored\n");
  EXPECT_EQ(first_line(d.run({"export", "recipients"}).out).substr(0, 6), "R_NAME");
  // Lee's row was good by itself; its absence shows that one bad row holds back the whole file.
  EXPECT_EQ(d.run({"export", "recipients"}).out.find("Lee"), std::string::npos);
}

TEST(TransferCommands, FilesThatCannotBeImported) {
  Desk d;
  d.write("empty.csv", "");
  // The length is given because the text ends in a zero byte, which would otherwise cut it to
  // three. FF FE is the byte order mark of little-endian UTF-16, and "R" with a zero byte is its
  // first letter.
  d.write("utf16.csv", std::string("\xFF\xFER\0", 4));
  // Made before the snapshot below, which lists it too, having no .csv ending.
  fs::create_directory(d.dir.path / "adir");
  struct Case {
    std::string file, message;
  } cases[] = {
      {"missing.csv", "tagomatic: missing.csv: no such file"},
      {"adir", "tagomatic: adir: not a file"},
      {"empty.csv",
       "tagomatic: empty.csv is empty: its first line must name the columns (R_NAME, R_PHONE, "
       "R_COMPANY, R_DEPT, R_STREET, R_CITY, R_COUNTRY, R_STATE, R_ZIP, H_PICK_STR, H_PICK_C_ST, "
       "H_PICK_ZIP, PAYMENT, PAYMENT_LINE, INTERNAL_BIL, EXPIRE_DATE, SERVICES, DELIVERY, LOG_AIRBILLS)"},
      {"utf16.csv", "tagomatic: utf16.csv is UTF-16 text; save it as UTF-8"},
      // A name's control bytes never reach the terminal.
      {"book\x1b[2J.csv", "tagomatic: book?[2J.csv: no such file"},
  };
  const auto before = d.files();
  for (const Case& c : cases) {
    Ran r = d.run({"import", "recipients", c.file});
    EXPECT_EQ(r.status, 1) << c.file;
    // The whole of standard error is compared: a file that cannot be read gets one line and no
    // usage text.
    EXPECT_EQ(r.err, c.message + "\n") << c.file;
  }
  EXPECT_EQ(d.files(), before);
}

TEST(TransferCommands, OnlyInAWorkingDirectory) {
  // A plain directory instead of a Desk, whose constructor would run tagomatic-setup and so make
  // it a working directory.
  TempDir elsewhere;
  TempDir config;
  EnvVar pw{"TAGOMATIC_OWNER_PASSWORD", "transfer-owner"};
  EnvVar xdg{"XDG_CONFIG_HOME", config.str()};
  elsewhere.write("good.csv", kGood);
  Ran r = run_process({kTagomatic, "import", "recipients", "good.csv"}, elsewhere.path.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tagomatic: no FED_CTL.DAT here: not a working directory of tagomatic (tagomatic-setup "
                   "prepares one)\n");
  // The export names the data file it misses, where the import names the options file.
  Ran e = run_process({kTagomatic, "export", "recipients"}, elsewhere.path.string());
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "tagomatic: FED_TO.DAT: FILE NOT FOUND\n");
  // The one entry is good.csv, so neither refused command left a file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path), fs::directory_iterator()), 1)
      << "nothing but the CSV file";
}

// tagomatic find airbill NUMBER prints every log entry of the number (with
// or without its leading zeros), in the order of the recipient numbers, and
// its recipient as the address book has it now; status 1 and a line when none has it; a bad command line is
// status 2.
TEST(FindCommand, AirbillEntriesWithTheirRecipients) {
  Desk d;
  {
    // The block closes this station before the program runs on the same files. The password is the
    // one Desk puts in the environment, so that the program can open what is made here.
    Files f(d.dir.str(), "", "transfer-owner");
    f.db.fed_to.create();
    f.db.fed_log.create();
    f.db.fed_to.open();
    f.db.fed_log.open();
    RecRecord lee = recipient(1, "Lee Park", "Harbor Supply");
    set(lee.R_CITY, "Springfield");
    // In the record the letter is the single byte 0x81; the expected output below has it as UTF-8,
    // C3 BC.
    RecRecord jurgen = recipient(2, "J\x81rgen", "");
    set(jurgen.R_CITY, "Berlin");
    f.db.fed_to.add(&lee);
    f.db.fed_to.add(&jurgen);
    // One entry for each way a recipient can come out: number 0 is a one-time label, 7 has no
    // record in the address book, and 1 and 2 exist and share an airbill.
    const struct {
      int32_t rec_num;
      const char* airbill;
      const char* name;
    } entries[] = {{1, "00000012345", "Lee Park"},
                   {0, "00000012346", "Walk In"},
                   {7, "00000012347", "Gone Away"},
                   {2, "00000012345", "J\x81rgen"}};
    for (const auto& e : entries) {
      LogRecord l = log_entry(e.rec_num, e.airbill, e.name);
      set(l.COMPANY, e.rec_num == 1 ? "Harbor Supply" : "");
      set(l.DATE, "12/19/26");
      set(l.PAYMENT, "Sender");
      set(l.SERVICE, "Priority Lette");
      set(l.DELIVERY, "Saturday");
      set(l.FORM, "USA Only");
      f.db.fed_log.add(&l);
    }
    ASSERT_FALSE(f.err.failed()) << f.err.text;
  }
  // Builds the printed form of one entry. A blank company leaves its label ending at the colon,
  // with no space after it, as the blank Internal line does.
  auto entry = [](const char* airbill, const char* name, const char* company, const std::string& recipient) {
    return std::string("Airbill : ") + airbill + "\nName    : " + name +
           "\nCompany :" + (*company ? std::string(" ") + company : "") +
           "\nBill    : Sender\nInternal:\nDate    : 12/19/26\nService : Priority Lette\n"
           "Delivery: Saturday\nForm    : USA Only\nRecipient: " +
           recipient + "\n";
  };
  // The log holds eleven digits, and the number is asked for with no leading zeros, all of them,
  // and some of them. Two entries are parted by an empty line, and Jürgen's blank company is left
  // out of his recipient line.
  const struct {
    const char* number;
    std::string out;
  } found[] = {
      {"12345", entry("00000012345", "Lee Park", "Harbor Supply", "1, Lee Park, Harbor Supply, Springfield") +
                    "\n" + entry("00000012345", "J\xC3\xBCrgen", "", "2, J\xC3\xBCrgen, Berlin")},
      {"00000012346", entry("00000012346", "Walk In", "", "none (a one-time label)")},
      {"000012347", entry("00000012347", "Gone Away", "", "7, no longer in the address book")},
  };
  for (const auto& c : found) {
    Ran r = d.run({"find", "airbill", c.number});
    EXPECT_EQ(r.status, 0) << c.number << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.number;
    EXPECT_EQ(r.err, "");
  }
  // A well-formed number that no entry has is status 1, unlike the malformed ones below; the
  // message repeats it as typed, without zeros.
  Ran none = d.run({"find", "airbill", "99"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "tagomatic: no log entry for airbill 99\n");

  // The last case has 12 digits, one more than an airbill number may have.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } bad[] = {
      {{"find"}, "tagomatic: find: what? 'find airbill NUMBER'"},
      {{"find", "recipient", "Lee"}, "tagomatic: find: only airbill, not 'recipient'"},
      {{"find", "airbill"}, "tagomatic: find airbill: no NUMBER given"},
      {{"find", "airbill", "1", "2"}, "tagomatic: find airbill: one NUMBER only, not '2' too"},
      {{"find", "airbill", "12-345"},
       "tagomatic: find airbill: 12-345: not an airbill number (up to 11 digits)"},
      {{"find", "airbill", "123456789012"},
       "tagomatic: find airbill: 123456789012: not an airbill number (up to 11 digits)"},
  };
  for (const auto& c : bad) {
    Ran r = d.run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(first_line(r.err), c.message);
  }
}

} // namespace

// With a database setting the import and the exports work on the database's
// files; the working directory holds none.
TEST(TransferCommandsOnADatabase, ImportThenExport) {
  TAGO_NEED_PG();
  // No tagomatic-setup is run for dir, so it has no FED_CTL.DAT; the import below works there
  // because of the database setting.
  TempDir dir, config;
  EnvVar pw{"TAGOMATIC_OWNER_PASSWORD", "transfer-owner"};
  EnvVar xdg{"XDG_CONFIG_HOME", config.path.string()};
  const std::string url = pg_test::server().new_database();
  // Runs before TAGOMATIC_DATABASE is set, so the option alone tells it which database to prepare.
  // An ASSERT, since nothing below can work without the prepared database.
  ASSERT_EQ(run_process({kSetup, "--database", url}).status, 0);
  EnvVar db{"TAGOMATIC_DATABASE", url};
  dir.write("book.csv", kGood);
  Ran in = run_process({kTagomatic, "import", "recipients", "book.csv"}, dir.path.string());
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(first_line(in.out), "book.csv: 2 recipients imported, numbers 1 to 2");
  Ran out = run_process({kTagomatic, "export", "recipients"}, dir.path.string());
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_NE(out.out.find("Lee Park"), std::string::npos) << out.out;
  // Asked of the server directly, so the rows are shown to be in the database without relying on
  // the program's own export.
  EXPECT_EQ(pg_test::value(url, "SELECT count(*) FROM tagomatic.\"FED_TO.DAT\""), "2");
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path))
    files += e.path().extension() != ".csv";
  EXPECT_EQ(files, 0) << "no data files in the working directory";
}

#include "core/core.h"
#include "fixtures/child.h"
#include "fixtures/screens.h"
#include "fixtures/shell_fixture.h"
#include "fixtures/sqlite_file.h"
#include "fixtures/store_place.h"
#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "shell/shell.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
const char* const kCreated[] = {"FED_FROM.DAT", "FED_MAIL.DAT", "FED_TO.DAT", "PRINTCTL.DAT", "FED_LOG.DAT"};

TEST(Startup, FirstStartCreatesTheFilesAndShowsTheMainScreen) {
  Harness h;
  deliver_options(h);
  h.keys.key(key::CtrlEsc);
  ASSERT_TRUE(h.run(TAGOMATC));
  EXPECT_FALSE(h.ended); // Ctrl-Esc on the bar returns from MAIN
  for (const char* f : kCreated)
    EXPECT_TRUE(exists(h, f)) << f;

  // COLOR.DAT holds the identity map as record 1.
  KeyedFile color(h.pf.files, decl::COLOR);
  color.open();
  ColorRecord c{};
  color.get(1, &c);
  ASSERT_FALSE(h.pf.err.failed());
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(i, c.COLOR_PALT[i]);

  // The options record is dated today.
  KeyedFile& ctl = h.app->db.fed_ctl;
  ctl.open();
  CtlRecord o{};
  ctl.get(1, &o);
  EXPECT_EQ("12/20/26", std::string(o.LABEL_DATE, 8));
  EXPECT_EQ(day_number(2026, 12, 20), h.app->SEND_DATE);
}

TEST(Startup, MainScreenLayout) {
  Harness h;
  deliver_options(h);
  std::optional<Screen> s;
  h.keys.probe([&](const Screen& sc) { s = sc; });
  h.keys.key(key::CtrlEsc);
  h.run(TAGOMATC);
  ASSERT_TRUE(s);
  EXPECT_TRUE(screen_matches(*s, "shell/expected/main.screen"));
  EXPECT_EQ(attr_of(14, 1), s->attr_at(1, 3));
  EXPECT_EQ(attr_of(11, 1), s->attr_at(1, 34));
  EXPECT_EQ(attr_of(1, 2), s->attr_at(5, 4)); // highlighted
  EXPECT_EQ(attr_of(10, 1), s->attr_at(5, 21));
  EXPECT_EQ(attr_of(8, 3), s->attr_at(7, 1));
  EXPECT_EQ(attr_of(8, 3), s->attr_at(21, 80));
  EXPECT_EQ(attr_of(5, 7), s->attr_at(23, 8));
  EXPECT_EQ(attr_of(0, 7), s->attr_at(23, 39));
}

TEST(Startup, WithoutTheOptionsFileTheStopBoxRepeatsUntilEsc) {
  Harness h;
  std::vector<std::string> seen;
  auto look = [&](const Screen& s) { seen.push_back(s.text(13, 17, 48) + "|" + s.text(25, 1, 80)); };
  h.keys.probe(look);
  h.keys.key(key::Enter);
  h.keys.probe(look);
  h.keys.key(key::Esc);
  ASSERT_TRUE(h.run(TAGOMATC));
  EXPECT_TRUE(h.ended);
  ASSERT_EQ(2u, seen.size());
  for (const std::string& s : seen) {
    EXPECT_EQ(pic::centre("Fed_ctl: FILE NOT FOUND", 48) + "|" + pic::centre("SHARING FILE: Fed_ctl", 80), s);
    EXPECT_EQ("SHARING FILE: Fed_ctl", s.substr(49 + 30, 21)); // starts in column 31
  }
  EXPECT_TRUE(exists(h, "FED_FROM.DAT"));
  EXPECT_TRUE(exists(h, "FED_MAIL.DAT"));
  EXPECT_TRUE(exists(h, "FED_TO.DAT"));
  EXPECT_FALSE(exists(h, "FED_CTL.DAT"));
  EXPECT_FALSE(exists(h, "PRINTCTL.DAT"));
  EXPECT_FALSE(exists(h, "FED_LOG.DAT"));
}

TEST(Startup, BottomLineMessagesAreCentred) {
  // "SHARING FILE: Fed_to" (20 characters) starts in column 31, the one for
  // "Fed_from" (22) in column 30.
  EXPECT_EQ(30u, pic::centre("SHARING FILE: Fed_to", 80).find('S'));
  EXPECT_EQ(29u, pic::centre("SHARING FILE: Fed_from", 80).find('S'));
}

// The key indexes of a data file, as SQLite keeps them.
std::vector<std::string> key_indexes(const std::string& path) {
  return sqlite_file::column(path, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL");
}
int index_count(const std::string& path) { return int(key_indexes(path).size()); }

void drop_an_index(const std::string& path) {
  const std::vector<std::string> names = key_indexes(path);
  ASSERT_FALSE(names.empty());
  ASSERT_EQ(sqlite_file::exec(path, "DROP INDEX \"" + names.front() + "\""), "");
}

TEST(Startup, AMissingKeyOfTheRecipientsIsRebuilt) {
  Harness h;
  deliver_options(h);
  h.keys.key(key::CtrlEsc);
  h.run(TAGOMATC);
  h.app = std::make_unique<App>(h.pf); // closes the files
  std::string to = h.dir.file("FED_TO.DAT");
  int before = index_count(to);
  drop_an_index(to);
  ASSERT_EQ(before - 1, index_count(to));

  std::string title;
  h.keys.probe([&](const Screen& s) { title = s.text(1, 34, 14); });
  h.keys.key(key::CtrlEsc);
  ASSERT_TRUE(h.run(TAGOMATC));
  EXPECT_FALSE(h.ended);
  EXPECT_EQ("Tagomatic V1.5", title);
  h.app = std::make_unique<App>(h.pf);
  EXPECT_EQ(before, index_count(to));
}

// A rebuild that cannot have the file to itself (another station has it
// open) leaves the file closed: start-up stops with the real cause instead
// of going on without the file.
TEST(Startup, ARebuildThatCannotHaveTheFileStopsWithItsCause) {
  Harness h;
  deliver_options(h);
  h.keys.key(key::CtrlEsc);
  h.run(TAGOMATC);
  h.app = std::make_unique<App>(h.pf);
  h.pf.kbd.set_idle(nullptr); // the main screen's clock was the old run's
  Files other(h.dir.str());
  other.db.fed_to.open(); // another station, before the keys went bad
  ASSERT_FALSE(other.err.failed()) << other.err.text;
  drop_an_index(h.dir.file("FED_TO.DAT"));

  std::vector<std::string> seen;
  h.keys.probe([&](const Screen& s) { seen.push_back(stop_message(s)); });
  h.keys.key(key::Enter); // the box comes again
  h.keys.probe([&](const Screen& s) { seen.push_back(stop_message(s)); });
  h.keys.key(key::Esc);
  ASSERT_TRUE(h.run(TAGOMATC));
  EXPECT_TRUE(h.ended);
  EXPECT_EQ(seen, (std::vector<std::string>{"Fed_to: EXCLUSIVE ACCESS REQUIRED",
                                            "Fed_to: EXCLUSIVE ACCESS REQUIRED"}));
  EXPECT_FALSE(h.app->db.fed_ctl.is_open()) << "stopped at Fed_to";
}

// The options cannot be dated when the user gives up waiting for another
// station that holds them: the user is told, and the program goes on with
// the options as they are stored.
TEST(Startup, OptionsThatCannotBeDatedAreSaidAndRead) {
  Harness h;
  deliver_options(h);
  CtlRecord stored{};
  Files look(h.dir.str());
  ASSERT_TRUE(look.read(decl::FED_CTL, 1, stored));
  // The other station, a process of its own, holds the options until this
  // one is done; by both stations' clocks the hold is young.
  const std::string dir = h.dir.str();
  Child other([&](Child& c) -> int {
    FixedClock clock{kTestEvening};
    Files station(dir);
    station.svc.set_clock(clock);
    station.db.fed_ctl.open();
    CtlRecord r;
    station.db.fed_ctl.hold_get(1, &r);
    c.tell(station.err.failed() ? 'x' : 'h');
    c.next();
    return 0;
  });
  ASSERT_TRUE(other.expect('h'));
  std::string message;
  h.keys.key(key::CtrlEsc); // seen by the wait's look at the keyboard
  h.keys.probe([&](const Screen& s) { message = stop_message(s); });
  h.keys.key(key::Enter);
  h.keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.run(TAGOMATC));
  other.send('q');
  other.wait();
  EXPECT_FALSE(h.ended);
  EXPECT_EQ("Ctl: RECORD IS ALREADY HELD", message);
  EXPECT_EQ(0, std::memcmp(&stored, &h.app->db.CTL, sizeof stored)) << "the options as stored";
  CtlRecord after{};
  ASSERT_TRUE(look.read(decl::FED_CTL, 1, after));
  EXPECT_EQ(0, std::memcmp(&stored, &after, sizeof stored)) << "nothing written";
}

class StartupStores : public testing::TestWithParam<StoreKind> {};

// Every start dates the options; a start that finds them dated today already
// writes nothing to them, so that only a desk's first start of the day makes
// a durable change, however many stations start.
TEST_P(StartupStores, OptionsDatedTodayAreNotWrittenAgain) {
  TAGO_NEED_STORE(GetParam());
  StationPlaces at(GetParam());
  {
    Files files(at.first(), at.url);
    KeyedFile& ctl = files.db.fed_ctl;
    ctl.create();
    ctl.open();
    const CtlRecord c = delivered_options(day_number(2026, 12, 1));
    ctl.add(&c);
    ASSERT_EQ(files.err.code, 0) << files.err.text << " " << files.err.detail;
  }
  auto start = [&] {
    Station st(at.first(), at.url);
    st.keys.key(key::CtrlEsc);
    EXPECT_TRUE(st.run(TAGOMATC));
    return std::string(st.app->db.CTL.LABEL_DATE, 8);
  };
  // What any write of the options changes: the file's bytes (its change
  // counter) and time, or the row's version on the server.
  const std::string path = std::filesystem::path(at.first()) / "FED_CTL.DAT";
  auto stamp = [&] {
    if (!at.url.empty())
      return pg_test::value(at.url, "SELECT xmin::text FROM tagomatic.\"FED_CTL.DAT\" WHERE recno = 1");
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           read_file(path);
  };
  const std::string delivered = stamp();
  EXPECT_EQ(start(), "12/20/26");
  const std::string dated = stamp();
  EXPECT_NE(dated, delivered) << "the first start of the day dates the options";
  EXPECT_EQ(start(), "12/20/26");
  EXPECT_EQ(stamp(), dated) << "the second writes nothing";
}
TAGO_BOTH_STORES(StartupStores);

TEST(Startup, AFileThatIsNotADataFileStopsWithItsPrefix) {
  Harness h;
  deliver_options(h);
  h.dir.write("FED_LOG.DAT", std::string(4096, 'x'));
  std::string row;
  h.keys.probe([&](const Screen& s) { row = stop_message(s); });
  h.keys.key(key::Esc);
  ASSERT_TRUE(h.run(TAGOMATC));
  EXPECT_TRUE(h.ended);
  EXPECT_EQ("Fed_log: INVALID DATA FILE", row);
}

// Told as such, not as a permission of the file.
TEST(Startup, AWrongOwnerPasswordIsToldAsSuch) {
  Harness h;
  deliver_options(h);
  h.keys.key(key::CtrlEsc);
  h.run(TAGOMATC);
  h.app.reset();

  Station st(h.dir.str(), {}, kTestMorning);
  st.pf.files.set_owner_password("not the owner password");
  std::string row;
  st.keys.probe([&](const Screen& s) { row = stop_message(s); });
  st.keys.key(key::Esc);
  run_program(st.pf);
  EXPECT_EQ("Fed_to: WRONG OWNER PASSWORD", row);
}

TEST(Chkerr, ReturnsAtOnceWithoutAnError) {
  Harness h;
  Screen before = h.pf.screen;
  h.pf.err.clear();
  ASSERT_TRUE(h.run([](App& app) { CHKERR(app, "VIEW_/177"); }));
  EXPECT_FALSE(h.ended);
  for (int r = 1; r <= 25; ++r)
    EXPECT_EQ(before.text(r, 1, 80), h.pf.screen.text(r, 1, 80));
}

TEST(Chkerr, ShowsTheErrorAndTheLocationCutThenEndsTheProgram) {
  Harness h;
  h.pf.err.code = 99;
  h.pf.err.text = "A VERY LONG ERROR TEXT THAT GOES ON AND ON";
  std::optional<Screen> s;
  h.keys.probe([&](const Screen& sc) { s = sc; });
  h.keys.key('x');
  ASSERT_TRUE(h.run([](App& app) { CHKERR(app, "SOME_PROCEDURE_NAME_TOO_LONG/1234"); }));
  EXPECT_TRUE(h.ended);
  EXPECT_EQ(3, h.keys.beeps);
  ASSERT_TRUE(s);
  // Window at row 7, column 18: its row 9, column 9 is screen row 15, column 26.
  EXPECT_EQ("A VERY LONG ERROR TEXT THAT GO", s->text(15, 26, 30));
  EXPECT_EQ(attr_of(1, 7), s->attr_at(15, 26));
  EXPECT_EQ(pic::fixed("SOME_PROCEDURE_NAME_TOO_L", 30), s->text(16, 26, 30));
  EXPECT_EQ("An unexpected error has occurred.", s->text(8, 21, 33));
  EXPECT_EQ(attr_of(14, 4), s->attr_at(8, 21));
  EXPECT_EQ("box below, where this error occurred, and", s->text(10, 21, 41));
  EXPECT_EQ("Press any key to exit to DOS", s->text(19, 27, 28));
  EXPECT_EQ('\xC9', char(s->cell(7, 18).ch));
  EXPECT_EQ(0x08, s->attr_at(21, 20)); // the shadow band
  EXPECT_EQ(0x08, s->attr_at(10, 64));
}

// How the program ends, as the main program returns it: the exit status and
// what goes to standard error once the terminal is back. A stop box quit, a
// start that cannot go on and an unexpected error are failures (status 1)
// that say why; the user's own ways out say nothing.
TEST(ProgramEnd, StatusAndMessageForStandardError) {
  const struct Case {
    const char* what;
    std::function<void(Harness&)> prepare;
    std::vector<int> keys;
    int status;
    std::function<std::string(const Harness&)> message;
  } cases[] = {
      {"Ctrl-Esc on the menu bar",
       [](Harness& h) { deliver_options(h); },
       {key::CtrlEsc},
       0,
       [](const Harness&) { return ""; }},
      {"no options file",
       [](Harness&) {},
       {key::Enter, key::Esc},
       1,
       [](const Harness& h) {
         return "Fed_ctl: FILE NOT FOUND\nno FED_CTL.DAT (the options) in " + h.dir.str() +
                "\nprepare the directory with: tagomatic-setup " + h.dir.str();
       }},
      {"a damaged file",
       [](Harness& h) {
         deliver_options(h);
         h.dir.write("FED_LOG.DAT", std::string(4096, 'x'));
       },
       {key::CtrlEsc},
       1,
       [](const Harness&) { return "Fed_log: INVALID DATA FILE"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    c.prepare(h);
    for (int k : c.keys)
      h.keys.key(k);
    const ProgramEnd end = run_program(h.pf);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.message, c.message(h));
  }
}

// A directory whose name the shell would split: the way to prepare it can
// be typed as it stands; a control byte in it is shown as "?".
TEST(ProgramEnd, TheWayToBeginQuotesTheDirectory) {
  WorkingDir top;
  const std::string dir = top.dir.file("it's my desk\x1b[2J");
  std::filesystem::create_directory(dir);
  Station st(dir, {}, kTestMorning);
  st.keys.key(key::Esc);
  const ProgramEnd end = run_program(st.pf);
  const std::string shown = top.dir.str() + "/it'\\''s my desk?[2J";
  EXPECT_EQ(end.message, "Fed_ctl: FILE NOT FOUND\nno FED_CTL.DAT (the options) in '" + shown +
                             "'\nprepare the directory with: tagomatic-setup '" + shown + "'");
}

TEST(Chkerr, EndsTheProgramWithStatusOneAndSaysWhere) {
  Harness h;
  h.pf.err.set(err::InvalidDataFile);
  h.keys.key('x');
  try {
    CHKERR(*h.app, "VIEW_/177");
    ADD_FAILURE() << "returned";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.message, "An unexpected error has occurred: INVALID DATA FILE (VIEW_/177)");
  }
}
} // namespace

/*
 * Drives the two one-time forms with scripted keys, then checks the screen, the printed output,
 * the log and the stored airbill number. Keys and probes are queued before run starts the form and
 * are taken in that order, so a script has to end with a key that completes or leaves the form. A
 * probe copies the screen while the form is up, and the checks read that copy after the run.
 * PrintDesk supplies the harness and the application, and gives back what was printed, logged and
 * stored.
 */
#include "fixtures/print_fixture.h"
#include "forms/forms.h"
#include "platform/screen/keys.h"

#include <gtest/gtest.h>

namespace {
// Screen positions: the Express Mail window stands at row 5, column 15.
constexpr int kExpRow = 5, kExpCol = 15;

struct OneTime : ::testing::Test {
  PrintDesk desk;
  Harness& h = desk.h;
  App& app = desk.app;
  // Stays empty until a queued probe runs, so tests assert it before reading through it.
  std::optional<Screen> shot;
  // Queues the copy rather than taking it now: its place among the keys decides which moment of
  // the form is caught.
  void snap() {
    h.keys.probe([this](const Screen& s) { shot = s; });
  }
};

TEST_F(OneTime, ExpressStartsEmptyWhenTheAddressIsNotKeptAndShowsTheHeader) {
  snap();
  h.keys.key(key::CtrlEsc);
  ASSERT_TRUE(h.run(ONE_TIME_E));
  ASSERT_TRUE(shot);
  EXPECT_EQ(pic::fixed("", 18), shot->text(kExpRow + 4, kExpCol + 14, 18)); // the name field
  EXPECT_EQ("One time Recipient (Express Mail)", shot->text(kExpRow + 1, kExpCol + 9, 33));
  EXPECT_EQ("DEC 20,2026", shot->text(kExpRow + 2, kExpCol + 16, 11));
  EXPECT_EQ(0x0C, shot->attr_at(kExpRow + 2, kExpCol + 16));
  EXPECT_EQ(" Airbill #:", shot->text(kExpRow + 2, kExpCol + 28, 11));
  EXPECT_EQ("00000000041", shot->text(kExpRow + 2, kExpCol + 39, 11));
  EXPECT_EQ("Zip    :", shot->text(kExpRow + 11, kExpCol + 6, 8));
  // The joint where the separator meets the left frame, in code page 437. The cast gives both
  // sides type char, so a byte above 0x7F compares alike whether char is signed or not.
  EXPECT_EQ('\xC7', char(shot->cell(kExpRow + 13, kExpCol).ch));
  EXPECT_EQ("", desk.out()); // nothing printed
}

TEST_F(OneTime, KeptAddressAndNoDateWhenTheOptionsSaySo) {
  set(app.db.CTL.SAVE_ONE_TIME, "Yes");
  set(app.db.CTL.SHOW_DATE, "No");
  snap();
  h.keys.key(key::CtrlEsc);
  ASSERT_TRUE(h.run(ONE_TIME_E));
  ASSERT_TRUE(shot);
  EXPECT_EQ(pic::fixed("Robin Recipient", 18), shot->text(kExpRow + 4, kExpCol + 14, 18));
  EXPECT_EQ(std::string(11, ' '), shot->text(kExpRow + 2, kExpCol + 16, 11));
}

// Only "No" empties the buffer; any other setting (a blank options record
// too) keeps the address that is there.
TEST_F(OneTime, OnlyNoEmptiesTheAddress) {
  const struct {
    const char* setting;
    bool kept;
  } cases[] = {{"No", false}, {"Yes", true}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // The "No" run blanks this record. Without the restore at the end of the loop, the later cases
    // would compare blanks with blanks and pass whatever the form did.
    RecRecord before = app.db.REC;
    set(app.db.CTL.SAVE_ONE_TIME, c.setting);
    // Leaving at once is enough, because the address is emptied or kept when the form opens, not
    // when it is completed.
    h.keys.key(key::CtrlEsc);
    ASSERT_TRUE(h.run(ONE_TIME_E));
    EXPECT_EQ(c.kept ? pic::get(before.R_NAME, 18) : pic::fixed("", 18), pic::get(app.db.REC.R_NAME, 18));
    app.db.REC = before;
  }
}

TEST_F(OneTime, CompletingTheExpressFormPrintsOneLabelAndWritesNoRecipient) {
  h.keys.type("Dana Doe");
  h.keys.key(key::CtrlEnter);
  ASSERT_TRUE(h.run(ONE_TIME_E));
  std::string out = desk.out();
  Paper p(out);
  EXPECT_EQ(25, p.lines); // one label, one 25-line page
  EXPECT_EQ(pic::fixed("Dana Doe", 18), p.text(14, 49, 18));
  EXPECT_EQ(0, app.db.fed_to.records());
  EXPECT_EQ(0, app.FORM_REQUEST);
}

TEST_F(OneTime, FederalFormCarriesTheRecipientChecksAndPrintsOneLoggedAirbill) {
  // Log "Yes", country USA, a name, a 10-digit phone reformatted, then Ctrl-Enter.
  h.keys.key(key::Enter); // the log choice takes "Yes"
  h.keys.type("USA");
  h.keys.key(key::Enter);
  h.keys.type("Lee Park");
  h.keys.key(key::Enter);
  h.keys.type("415.555.0100");
  h.keys.key(key::Enter);
  // Taken after Enter has completed the phone but before Ctrl-Enter, so it shows "415.555.0100"
  // already turned into "415 555-0100" at the field.
  snap();
  h.keys.key(key::CtrlEnter);
  ASSERT_TRUE(h.run(ONE_TIME_F));
  ASSERT_TRUE(shot);
  EXPECT_EQ("One Time Label (Federal Express)", shot->text(2, 3, 32));
  EXPECT_EQ("Log this transaction?", shot->text(2, 58, 21));
  EXPECT_EQ("DEC 20,2026", shot->text(3, 17, 11));
  EXPECT_EQ("00000000041", shot->text(3, 45, 11));
  EXPECT_EQ("415 555-0100", shot->text(6, 34, 12));
  EXPECT_EQ("Phone:", shot->text(6, 28, 6));
  EXPECT_EQ('\xD1', char(shot->cell(1, 56).ch));
  // The key line: "F1 ", the three arrows, then the keys after a blank.
  EXPECT_EQ("F1 \x1B\x12\x1A ^Home ^End Enter Esc ^Enter ^Esc", shot->text(24, 22, 39));
  EXPECT_EQ(0x0D, shot->attr_at(24, 28));

  Paper p(desk.out());
  EXPECT_EQ(33, p.lines);
  EXPECT_EQ(pic::fixed("Lee Park", 18), p.text(6, 46, 18));
  std::vector<LogRecord> log = desk.log();
  ASSERT_EQ(1u, log.size());
  int32_t filed_under = log[0].REC_NUM;
  EXPECT_EQ(0, filed_under); // a one-time airbill
  EXPECT_EQ("00000000041", std::string(log[0].AIRBILL, 11));
  // One airbill moves the stored number from 41 to 44, a step of 3, while the log entry keeps the
  // 41 that was used.
  EXPECT_EQ("00000000044", std::string(desk.stored_options().AIRBILL, 11));
  EXPECT_EQ(0, app.db.fed_to.records());
}

// The one-time form refuses a USA phone that cannot be right as the
// recipient form does: nothing is printed while it stands.
TEST_F(OneTime, AUsaPhoneThatCannotBeRightStopsTheFederalForm) {
  h.keys.key(key::Enter);
  h.keys.type("USA");
  h.keys.key(key::Enter);
  h.keys.type("Lee Park");
  h.keys.key(key::Enter);
  h.keys.type("555-010099");
  h.keys.key(key::Enter);
  h.keys.key(key::CtrlEnter);
  // Placed after both Enter and Ctrl-Enter were refused, one beep for each, so it shows that
  // completing the form cannot get past the phone either.
  snap();
  h.keys.key(key::CtrlEsc);
  ASSERT_TRUE(h.run(ONE_TIME_F));
  ASSERT_TRUE(shot);
  EXPECT_EQ("555-010099  ", shot->text(6, 34, 12)); // 9 digits
  EXPECT_EQ(6, shot->cursor_row());
  EXPECT_EQ(34, shot->cursor_col());
  EXPECT_EQ(2, h.keys.beeps);
  EXPECT_EQ("", desk.out());
  EXPECT_TRUE(desk.log().empty());
  EXPECT_EQ("00000000041", std::string(desk.stored_options().AIRBILL, 11));
}

TEST_F(OneTime, LeavingWithEscPrintsNothingAndKeepsTheAirbillNumber) {
  h.keys.key(key::Enter);
  h.keys.type("USA");
  h.keys.keys({key::Esc, key::Esc, key::Esc, key::Esc});
  ASSERT_TRUE(h.run(ONE_TIME_F));
  EXPECT_EQ("", desk.out());
  EXPECT_TRUE(desk.log().empty());
  // Still 41: the form shows the next number without using it up, and printing is what moves it
  // on.
  EXPECT_EQ("00000000041", std::string(desk.stored_options().AIRBILL, 11));
}

// F1 shows the form's own help topic.
TEST(OneTimeHelp, F1ShowsTheFormsTopic) {
  const struct {
    void (*form)(App&);
    const char* title;
  } cases[] = {{ONE_TIME_F, "ONE TIME LABEL (FEDERAL EXPRESS)"},
               {ONE_TIME_E, "ONE TIME LABEL (EXPRESS MAIL)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    PrintDesk desk;
    std::string shown;
    desk.h.keys.key(key::F(1));
    desk.h.keys.probe([&](const Screen& s) {
      // Gathers the whole screen so the title is found wherever the help window puts it; the line
      // ends keep a match from running across two rows.
      for (int r = 1; r <= 25; ++r)
        shown += s.text(r, 1, 80) + "\n";
    });
    desk.h.keys.keys({key::Esc, key::CtrlEsc});
    ASSERT_TRUE(desk.h.run(c.form));
    EXPECT_NE(shown.find(c.title), std::string::npos) << shown;
    EXPECT_EQ("", desk.out());
  }
}

TEST_F(OneTime, F10DoesNothingOnTheFederalForm) {
  // Ctrl-Esc must still reach the form itself; a window opened by F10, as on the recipient form,
  // would receive it first.
  h.keys.keys({key::F(10), key::CtrlEsc});
  ASSERT_TRUE(h.run(ONE_TIME_F));
  EXPECT_TRUE(h.keys.done());
  EXPECT_EQ("", desk.out());
}
} // namespace

// The recipient form: its screen, field order, checks and F10.
#include "fixtures/form_rig.h"
#include "fixtures/screens.h"
#include "forms/forms.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"

#include <gtest/gtest.h>

using namespace form_test;

namespace {
struct Pos {
  int row, col;
};
} // namespace

TEST(RecipientForm, ScreenCells) {
  RecipientRig h;
  h.load(h.add(form_recipient(4, "Lee Park", "Harbor Supply")), 2);
  h.keys.probe([&](const Screen& s) {
    // Frame joints, titles in their gaps, prompts, fields and choices; the
    // log choice is being edited: its highlighted choice reversed.
    EXPECT_TRUE(screen_matches(s, "forms/expected/recipient.screen"));
    EXPECT_EQ(s.attr_at(1, 1), 0x0E);
    EXPECT_EQ(s.attr_at(4, 59), 0x0A);
    EXPECT_EQ(s.attr_at(2, 10), 0x0A);
    EXPECT_EQ(s.attr_at(3, 4), 0x0C);
    EXPECT_EQ(s.attr_at(6, 27), 0x0B);
    EXPECT_EQ(s.attr_at(6, 8), 0x0F);
    EXPECT_EQ(s.attr_at(11, 74), 0x0B);
    EXPECT_EQ(s.attr_at(3, 62), reversed(0x0B));
    EXPECT_EQ(s.attr_at(3, 57), 0x0B);
    EXPECT_EQ(s.attr_at(24, 7), 0x0D);
  });
  h.keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.run(UPD_RECP));
  EXPECT_TRUE(h.keys.done());
}

// The address block is filled before the pickup block.
TEST(RecipientForm, FieldOrder) {
  RecipientRig h;
  h.load(h.add(form_recipient(4, "Lee Park", "Harbor Supply")), 2);
  const Pos order[] = {
      {3, 62},  // 2 log (on "No")
      {5, 8},   // 3 country
      {6, 8},   // 4 name
      {6, 34},  // 5 phone
      {7, 8},   // 6 company
      {7, 41},  // 7 department
      {8, 8},   // 9 street
      {9, 8},   // 10 city
      {9, 34},  // 11 state
      {9, 41},  // 12 ZIP
      {7, 54},  // 8 pickup street
      {9, 54},  // 13 pickup city/state
      {9, 71},  // 14 pickup ZIP
      {11, 29}, // 15 payment (on "Sender")
      {12, 17}, // 16 account or card
      {12, 53}, // 17 expiry
      {14, 24}, // 18 internal billing
      {18, 3},  // 19 service (on "Priority Letter")
      {22, 54}, // 20 special delivery (on "No")
  };
  int step = 0;
  for (const Pos& p : order) {
    h.keys.probe([p, step](const Screen& s) {
      EXPECT_EQ(s.cursor_row(), p.row) << "step " << step;
      EXPECT_EQ(s.cursor_col(), p.col) << "step " << step;
    });
    h.keys.key(key::Enter);
    ++step;
  }
  EXPECT_TRUE(h.run(UPD_RECP));
  EXPECT_TRUE(h.keys.done());
  EXPECT_EQ(h.app->FORM_REQUEST, 0);
}

// A recipient needs a name or a company.
TEST(RecipientForm, CompanyCheck) {
  RecipientRig h;
  RecRecord r = form_recipient(4, "", "");
  h.load(h.add(r), 2);
  h.keys.keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Enter}); // to the company, past it
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(h.keys.beeps, 1);
    EXPECT_EQ(s.cursor_row(), 6);
    EXPECT_EQ(s.cursor_col(), 8);
  });
  // A company alone will do.
  h.keys.keys({key::Enter, key::Enter});
  h.keys.type("Harbor Supply");
  h.keys.key(key::Enter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(h.keys.beeps, 1);
    EXPECT_EQ(s.cursor_row(), 7);
    EXPECT_EQ(s.cursor_col(), 41);
  });
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(UPD_RECP));
  EXPECT_EQ(h.app->FORM_REQUEST, 0);
  auto recs = h.stored();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(trimmed(recs[0].second.R_COMPANY), "Harbor Supply");
}

// With the country USA, a phone typed as "(555) 123-4567" keeps its first
// 12 characters, 8 digits: refused at the field with a beep, Ctrl-Enter
// stopping there too, rather than stored as a wrong "005 551-2345". Typed
// again with 10 digits it goes into its pattern and the form goes on.
TEST(RecipientForm, AUsaPhoneThatCannotBeRightIsRefusedAtTheField) {
  RecipientRig h;
  const RecRecord before = form_recipient(4, "Lee Park", "Harbor Supply");
  h.load(h.add(before), 2);
  h.keys.keys({key::Enter, key::Enter, key::Enter}); // to the phone
  h.keys.key(key::CtrlHome);
  h.keys.type("(555) 123-4567");
  h.keys.key(key::Enter);
  auto on_the_phone = [&](const char* shown, int beeps) {
    h.keys.probe([&h, shown, beeps](const Screen& s) {
      EXPECT_EQ(s.text(6, 34, 12), shown);
      EXPECT_EQ(s.cursor_row(), 6);
      EXPECT_EQ(s.cursor_col(), 34);
      EXPECT_EQ(h.keys.beeps, beeps);
    });
  };
  on_the_phone("(555) 123-45", 3); // the 2 characters past the field, then the refusal
  h.keys.key(key::CtrlEnter);
  on_the_phone("(555) 123-45", 4);
  h.keys.key(key::CtrlHome);
  h.keys.type("555 123 4567");
  h.keys.key(key::Enter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(6, 34, 12), "555 123-4567");
    EXPECT_EQ(s.cursor_row(), 7); // on to the company
    EXPECT_EQ(s.cursor_col(), 8);
  });
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(UPD_RECP));
  EXPECT_TRUE(h.keys.done());
  EXPECT_EQ(h.keys.beeps, 4);
  auto recs = h.stored();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(get(recs[0].second.R_PHONE), "555 123-4567");
}

// A US ZIP of nine digits is shown and stored with its dash; the cursor
// goes on to the pickup street.
TEST(RecipientForm, ZipReformattedThenPickupStreet) {
  RecipientRig h;
  h.load(h.add(form_recipient(4, "Lee Park", "Harbor Supply")), 2);
  for (int i = 0; i < 9; ++i)
    h.keys.key(key::Enter); // to the ZIP
  h.keys.key(key::CtrlHome);
  h.keys.type("123456789");
  h.keys.key(key::Enter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(9, 41, 10), "12345-6789");
    EXPECT_EQ(s.cursor_row(), 7);
    EXPECT_EQ(s.cursor_col(), 54);
  });
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(UPD_RECP));
  auto recs = h.stored();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(get(recs[0].second.R_ZIP), "12345-6789");
}

// F10 opens the recipient's log and comes back to the same field with the
// request as it was; the field's text is taken into the record first.
TEST(RecipientForm, F10KeepsFieldAndRequest) {
  RecipientRig h;
  EXPECT_TRUE(open_new(h.pf, h.app->db.fed_log));
  h.app->REPORT_SCOPE = "Menu";
  h.load(h.add(form_recipient(4, "Lee Park", "Harbor Supply")), 2);
  h.keys.keys({key::Enter, key::Enter, key::Enter, key::Enter, key::CtrlHome});
  h.keys.type("Acme");
  h.keys.key(key::F(10));
  h.keys.key(key::Enter); // the recipient has no log entries: the notice closes
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(trimmed(h.app->db.REC.R_COMPANY), "Acme");
    EXPECT_EQ(h.app->FORM_REQUEST, 2);
    EXPECT_EQ(s.cursor_row(), 7);
    EXPECT_EQ(s.cursor_col(), 8);
    EXPECT_EQ(h.app->REPORT_SCOPE, "");
  });
  h.keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.run(UPD_RECP));
  EXPECT_TRUE(h.keys.done());
  EXPECT_EQ(h.app->FORM_REQUEST, 2);
  auto recs = h.stored();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(trimmed(recs[0].second.R_COMPANY), "Harbor Supply");
}

// A new recipient (request 1) is added; leaving it leaves request 1.
TEST(RecipientForm, AddRequest) {
  RecipientRig h;
  blank(h.app->db.REC);
  h.app->db.REC.REC_NUM = 9;
  h.app->FORM_REQUEST = 1;
  h.keys.probe(
      [&](const Screen& s) { EXPECT_EQ(s.text(3, 4, 30), pic::centre("Record will be Added", 30)); });
  h.keys.keys({key::Enter, key::Enter});
  h.keys.type("Ann Other");
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(UPD_RECP));
  EXPECT_EQ(h.app->FORM_REQUEST, 0);
  EXPECT_EQ(h.app->db.fed_to.recno(), 1);
  auto recs = h.stored();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].second.REC_NUM, 9);
  EXPECT_EQ(trimmed(recs[0].second.R_NAME), "Ann Other");
  EXPECT_EQ(trimmed(recs[0].second.LOG_AIRBILLS), "Yes"); // Enter took the highlighted choice
}

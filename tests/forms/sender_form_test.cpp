// The sender forms: their screens, the duplicate-name refusal, the US
// phone and ZIP reformatting, first use, bad input.
#include "fixtures/form_rig.h"
#include "fixtures/screens.h"
#include "forms/forms.h"
#include "platform/screen/keys.h"
#include "platform/text/cp437.h"
#include "platform/ui/help.h"

#include <gtest/gtest.h>

using namespace form_test;

namespace {
// The Federal Express sender window stands at screen row 4, column 15.
constexpr At kFed{4, 15};
constexpr At kExp{4, 16};

struct SenderRig : Harness {
  SenderRig() {
    EXPECT_TRUE(open_new(pf, app->db.fed_from));
    EXPECT_TRUE(open_new(pf, app->db.fed_mail));
  }
  void add_fed(const FedRecord& r) {
    app->db.fed_from.add(&r);
    ASSERT_FALSE(pf.err.failed()) << pf.err.text;
  }
  FedRecord stored_fed(int32_t n) {
    FedRecord r{};
    app->db.fed_from.get(n, &r);
    EXPECT_FALSE(pf.err.failed()) << pf.err.text;
    return r;
  }
};
} // namespace

TEST(SenderForm, FedScreenCells) {
  SenderRig h;
  h.add_fed(form_sender("Pat Sender"));
  h.keys.probe([&](const Screen& s) {
    // Frame (double, the single separator on row 15), title, message line,
    // prompts, fields and key line.
    EXPECT_TRUE(screen_matches(s, "forms/expected/fed_sender.screen", kFed.r(1), kFed.c(1), 17, 49));
    EXPECT_EQ(s.attr_at(kFed.r(1), kFed.c(1)), 0x0E);
    // Drop shadow on row 18 and column 50.
    EXPECT_EQ(s.attr_at(kFed.r(18), kFed.c(10)), 0x08);
    EXPECT_EQ(s.attr_at(kFed.r(5), kFed.c(50)), 0x08);
    // Title, message line, prompts, key line.
    EXPECT_EQ(s.attr_at(kFed.r(2), kFed.c(4)), 0x0A);
    EXPECT_EQ(s.attr_at(kFed.r(3), kFed.c(11)), 0x0C);
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(s.attr_at(kFed.r(5 + i), kFed.c(3)), 0x0B);
    EXPECT_EQ(s.attr_at(kFed.r(16), kFed.c(7)), 0x0D);
    // Fields: the account is being edited in its colour reversed (rev); the
    // others in 0x0F.
    EXPECT_EQ(s.attr_at(kFed.r(5), kFed.c(18)), reversed(0x0F));
    EXPECT_EQ(s.attr_at(kFed.r(7), kFed.c(18)), 0x0F);
    EXPECT_EQ(s.cursor_row(), kFed.r(5));
    EXPECT_EQ(s.cursor_col(), kFed.c(18));
  });
  // On the name field the edit highlight is 0x70.
  h.keys.keys({key::Enter, key::Enter});
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.attr_at(kFed.r(7), kFed.c(18)), 0x70);
    EXPECT_EQ(s.attr_at(kFed.r(5), kFed.c(18)), 0x0F);
  });
  h.keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.run(UPD_FED_FROM));
  EXPECT_TRUE(h.keys.done());
  // The window is gone.
  EXPECT_EQ(h.pf.screen.text(kFed.r(2), kFed.c(4), 6), "      ");
}

TEST(SenderForm, ExpScreenCellsAndFieldHelp) {
  SenderRig h;
  h.keys.probe([&](const Screen& s) {
    // The account pattern shows its literals while empty.
    EXPECT_TRUE(screen_matches(s, "forms/expected/express_sender.screen", kExp.r(1), kExp.c(1), 17, 47));
    EXPECT_EQ(s.attr_at(kExp.r(1), kExp.c(1)), 0x0E);
    EXPECT_EQ(s.cursor_col(), kExp.c(17));
  });
  // F1 on the name field shows "F_name", on the company field "F_addr".
  const int kHelpTop = help::kRow + help::kTextRow - 1; // the topic's first line
  h.keys.key(key::Enter);
  h.keys.key(key::F(1));
  h.keys.probe([&](const Screen& s) {
    EXPECT_NE(s.text(kHelpTop, 1, 80).find("EXPRESS MAIL ACCOUNT AND NAME"), std::string::npos)
        << s.text(kHelpTop, 1, 80);
  });
  h.keys.keys({key::Esc, key::Enter, key::F(1)});
  h.keys.probe([&](const Screen& s) {
    EXPECT_NE(s.text(kHelpTop, 1, 80).find("EXPRESS MAIL SENDER ADDRESS"), std::string::npos)
        << s.text(kHelpTop, 1, 80);
  });
  h.keys.keys({key::Esc, key::CtrlEsc});
  EXPECT_TRUE(h.run(UPD_EXP_FROM));
  EXPECT_TRUE(h.keys.done());
}

// First use: the empty file gets a blank record 1, which Esc keeps.
TEST(SenderForm, FirstUseAddsBlankRecord) {
  SenderRig h;
  h.keys.key(key::Esc);
  EXPECT_TRUE(h.run(UPD_FED_FROM));
  EXPECT_EQ(h.app->FORM_REQUEST, 2);
  auto recs = all_records<FedRecord>(h.pf, h.app->db.fed_from);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].first, 1);
  EXPECT_EQ(get(recs[0].second.F_NAME), std::string(25, ' '));
  EXPECT_EQ(get(recs[0].second.F_ZIP), std::string(10, ' '));
}

// Without record 1 the blank record is made as record 1, whatever other
// number the file would hand out next (a second station's add may have taken
// it): the airbills read record 1.
TEST(SenderForm, MissingRecordOneIsAddedAsRecordOne) {
  SenderRig h;
  h.add_fed(form_sender(""));
  h.add_fed(form_sender("Stray Sender"));
  h.app->db.fed_from.get(1, &h.app->db.FED);
  h.app->db.fed_from.del();
  h.keys.key(key::Esc);
  EXPECT_TRUE(h.run(UPD_FED_FROM));
  auto recs = all_records<FedRecord>(h.pf, h.app->db.fed_from);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].first, 1);
  EXPECT_EQ(recs[1].first, 2);
}

TEST(SenderForm, DuplicateNameRefusedAtTheField) {
  SenderRig h;
  h.add_fed(form_sender("Pat Sender"));
  h.add_fed(form_sender("Other Sender"));
  const FedRecord before = h.stored_fed(1);
  h.keys.keys({key::Enter, key::Enter, key::CtrlHome});
  h.keys.type("other SENDER");
  h.keys.key(key::Enter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(kFed.r(3), kFed.c(11), 30), pic::centre("CREATES DUPLICATE ENTRY", 30));
    EXPECT_EQ(s.cursor_row(), kFed.r(7)); // still on the name
    EXPECT_EQ(s.attr_at(kFed.r(7), kFed.c(18)), 0x70);
  });
  // Ctrl-Enter runs the same check and stops there too.
  h.keys.key(key::CtrlEnter);
  h.keys.probe([&](const Screen& s) { EXPECT_EQ(s.cursor_row(), kFed.r(7)); });
  // The record's own name is no duplicate, in any case.
  h.keys.key(key::CtrlHome);
  h.keys.type("PAT SENDER");
  h.keys.key(key::Enter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(kFed.r(3), kFed.c(11), 30), pic::centre("Record will be Changed", 30));
    EXPECT_EQ(s.cursor_row(), kFed.r(8));
  });
  h.keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.run(UPD_FED_FROM));
  EXPECT_EQ(h.keys.beeps, 2);
  EXPECT_TRUE(same(h.stored_fed(1), before));
  EXPECT_EQ(h.app->FORM_REQUEST, 2);
}

// The phone and the ZIP of the Federal Express sender, typed through the
// form with the given country, as stored.
TEST(SenderForm, PatternReformatting) {
  struct Case {
    const char *country, *phone, *zip;
    const char *want_phone, *want_zip;
  };
  const Case cases[] = {
      {"USA", "(212)5551234", "10001", "212 555-1234", "10001     "},
      {"USA", "212.555.1234", "123456789", "212 555-1234", "12345-6789"},
      {"USA", "5551234", "1234567", "000 555-1234", "00123-4567"},
      {"USA", "002125551234", "12345-6789", "212 555-1234", "12345-6789"},
      {"USA", "0-2125551234", "00012345", "212 555-1234", "00001-2345"},
      {"USA", "", "12345", "000 000-0000", "12345     "},
      {"USA", "000 000-0000", "12345", "000 000-0000", "12345     "},
      {"usa", "(212)5551234", "123456789", "(212)5551234", "123456789 "},
      {"Canada", "416 555 0000", "M5V 2T6", "416 555 0000", "M5V 2T6   "},
      {" USA", "5551234", "123456789", "5551234     ", "123456789 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.country) + " / " + c.phone + " / " + c.zip);
    SenderRig h;
    h.add_fed(form_sender("Pat Sender"));
    h.keys.key(key::Enter);
    h.keys.key(key::CtrlHome);
    h.keys.type(c.country);
    h.keys.keys({key::Enter, key::Enter, key::CtrlHome});
    h.keys.type(c.phone);
    h.keys.key(key::Enter);
    // The reformatted phone is shown at once.
    h.keys.probe(
        [&](const Screen& s) { EXPECT_EQ(s.text(kFed.r(8), kFed.c(18), 12), pic::fixed(c.want_phone, 12)); });
    h.keys.keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Enter, key::CtrlHome});
    h.keys.type(c.zip);
    h.keys.key(key::Enter);
    EXPECT_TRUE(h.run(UPD_FED_FROM));
    EXPECT_EQ(h.app->FORM_REQUEST, 0);
    FedRecord r = h.stored_fed(1);
    EXPECT_EQ(get(r.F_PHONE), pic::fixed(c.want_phone, 12));
    EXPECT_EQ(get(r.F_ZIP), c.want_zip);
  }
}

// With the country USA a phone whose digits are neither 7 nor 10 cannot be
// put into its pattern as a right number: refused at the field with a beep,
// left as typed (a phone typed wider than the field keeps its first 12
// characters, "(555) 123-45", which is 8 digits); Ctrl-Enter stops there too.
// Elsewhere it is taken as typed.
TEST(SenderForm, AUsaPhoneThatCannotBeRightIsRefusedAtTheField) {
  struct Case {
    const char *country, *typed, *kept;
    bool refused;
  };
  const Case cases[] = {
      {"USA", "(555) 123-4567", "(555) 123-45", true},
      {"USA", "555-123", "555-123", true},
      {"USA", "1-212-555-1234", "1-212-555-12", true}, // 9 of its 11 digits kept
      {"USA", "12125551234", "12125551234", true},
      {"USA", "5", "5", true},
      {"USA", "n/a", "000 000-0000", false}, // no digit: blank, as the pattern prints it
      {"Canada", "(416) 555-12", "(416) 555-12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.country) + " / " + c.typed);
    SenderRig h;
    FedRecord before = form_sender("Pat Sender");
    set(before.F_COUNTRY, c.country);
    set(before.F_PHONE, "212 555-1234");
    h.add_fed(before);
    h.keys.keys({key::Enter, key::Enter, key::Enter, key::CtrlHome});
    h.keys.type(c.typed);
    h.keys.key(key::Enter);
    const int phone_row = kFed.r(8);
    h.keys.probe([&](const Screen& s) {
      EXPECT_EQ(s.text(phone_row, kFed.c(18), 12), pic::fixed(c.kept, 12));
      EXPECT_EQ(s.cursor_row() == phone_row, c.refused) << "the cursor on the phone";
    });
    h.keys.key(key::CtrlEnter); // saves what is taken
    if (c.refused) {
      h.keys.probe([&](const Screen& s) { EXPECT_EQ(s.cursor_row(), phone_row); });
      h.keys.key(key::CtrlEsc);
    }
    EXPECT_TRUE(h.run(UPD_FED_FROM));
    EXPECT_TRUE(h.keys.done());
    const int typed_beyond = std::max(0, int(std::string(c.typed).size()) - 12);
    EXPECT_EQ(h.keys.beeps, typed_beyond + (c.refused ? 2 : 0));
    const FedRecord stored = h.stored_fed(1);
    EXPECT_EQ(get(stored.F_PHONE), c.refused ? "212 555-1234" : pic::fixed(c.kept, 12));
  }
}

// Bad input is refused at the field with a beep and never stored.
TEST(SenderForm, BadInputRefusedAtTheField) {
  SenderRig h;
  // State is 2 wide: the rest of a long text beeps.
  h.keys.keys({key::Enter, key::Enter, key::Enter, key::Enter, key::Enter});
  h.keys.key(key::CtrlHome);
  h.keys.type("nyc and more");
  h.keys.key(key::Enter);
  EXPECT_TRUE(h.run(UPD_EXP_FROM) == false); // script ran out on the ZIP
  EXPECT_EQ(h.keys.beeps, 10);
  EXPECT_EQ(get(h.app->db.EXP.F_STATE), "NY");
  // The account pattern takes digits only.
  SenderRig g;
  g.keys.type("12a3-b4567.8c9");
  g.keys.key(key::CtrlEnter);
  EXPECT_TRUE(g.run(UPD_EXP_FROM));
  EXPECT_EQ(g.keys.beeps, 5);
  ExpRecord r{};
  g.app->db.fed_mail.get(1, &r);
  EXPECT_EQ(get(r.ACCOUNT), "X123-456-789");
}

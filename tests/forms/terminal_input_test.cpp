// A form fed with the bytes a terminal sends, decoded as the real terminal
// layer decodes them: replies that arrive while the user types, and pastes.
#include "fixtures/form_rig.h"
#include "forms/forms.h"
#include "platform/screen/keys.h"
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

using namespace form_test;

namespace {
// The Federal Express sender window stands at screen row 4, column 15; the
// name field (25 wide) is on its row 7 at column 18.
constexpr At kFed{4, 15};
constexpr int kNameRow = kFed.row0 + 7 - 1, kNameCol = kFed.col0 + 18 - 1;

// The keys the terminal layer makes of `bytes` arriving at once.
void send_bytes(ScriptConsole& keys, const std::string& bytes) {
  KeyDecoder d;
  d.feed(bytes, 0);
  d.expire(1'000'000);
  for (int k : d.take_all())
    keys.key(k);
}

struct SenderOnFile : Harness {
  FedRecord before{};
  SenderOnFile() {
    EXPECT_TRUE(open_new(pf, app->db.fed_from));
    before = form_sender("Pat Sender");
    app->db.fed_from.add(&before);
    EXPECT_FALSE(pf.err.failed()) << pf.err.text;
    // Onto the name field, blanked.
    keys.keys({key::Enter, key::Enter, key::CtrlHome});
  }
  FedRecord stored() {
    FedRecord r{};
    app->db.fed_from.get(1, &r);
    return r;
  }
};

// A terminal's reply (here a DCS string, as a settings query answers) that
// arrives between two typed letters leaves just the two letters.
TEST(TerminalInput, AReplyBetweenTypedKeysIsNotTyped) {
  SenderOnFile h;
  send_bytes(h.keys, "A\x1bP1$r0m\x1b\\B\x1b_Gi=1;OK\x1b\\C\x1b]11;rgb:0/0/0\x07"
                     "D");
  bool seen = false;
  h.keys.probe([&](const Screen& s) {
    seen = true;
    EXPECT_EQ(s.text(kNameRow, kNameCol, 25), pic::fixed("ABCD", 25));
  });
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(UPD_FED_FROM));
  EXPECT_TRUE(seen);
  EXPECT_EQ(trimmed(h.stored().F_NAME), "ABCD");
  EXPECT_EQ(h.keys.beeps, 0);
}

// Two pasted lines go into the field as text: the line end saves nothing,
// and what does not fit the field is cut off with a beep.
TEST(TerminalInput, AMultiLinePasteFillsTheFieldAndSavesNothing) {
  SenderOnFile h;
  send_bytes(h.keys, "\x1b[200~Robin Recipient-Smithers\nSecond line\r\x1b[201~");
  bool seen = false;
  h.keys.probe([&](const Screen& s) {
    seen = true;
    EXPECT_EQ(s.text(kFed.r(2), kFed.c(4), 43), "Update Sender Information (Federal Express)");
    EXPECT_EQ(s.text(kNameRow, kNameCol, 25), "Robin Recipient-SmithersS");
    EXPECT_EQ(s.cursor_row(), kNameRow); // still on the name
  });
  EXPECT_FALSE(h.run(UPD_FED_FROM)); // the form waits for more keys
  EXPECT_TRUE(seen);
  EXPECT_EQ(h.keys.beeps, 1);
  EXPECT_TRUE(same(h.stored(), h.before)); // nothing was saved
}

// A pasted telephone number is checked and reformatted like a typed one.
TEST(TerminalInput, APastedPhoneNumberIsReformattedAsTyped) {
  SenderOnFile h;
  h.keys.key(key::Enter); // the phone field
  h.keys.key(key::CtrlHome);
  send_bytes(h.keys, "\x1b[200~312-555-0147\r\n\x1b[201~");
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(UPD_FED_FROM));
  EXPECT_EQ(trimmed(h.stored().F_PHONE), "312 555-0147");
  EXPECT_EQ(h.keys.beeps, 0);
}
} // namespace

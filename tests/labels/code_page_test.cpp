// Accented letters are data (code page 437 bytes 128-255, some of them in
// 128-159, which some printers take as control codes): the delivered printer
// definitions that need it switch the printer to its code-page character set
// in the codes sent before every form.
#include "data/delivered.h"
#include "fixtures/print_fixture.h"
#include "labels/labels.h"
#include "platform/print/code_text.h"

#include <gtest/gtest.h>

namespace {
constexpr const char* kEpsonTable = "\x1bt\x01"; // ESC t 1: the PC character table
constexpr const char* kIbmSet2 = "\x1b"
                                 "6"; // ESC 6: character set 2

TEST(CodePage, TheDeliveredDefinitionsSwitchWhereThePrinterNeedsIt) {
  struct Case {
    int number;
    const char* uncompressed; // slot 8, decoded
  } cases[] = {
      {1, "\x12\x1bt\x01"}, // Epson 9-pin
      {2, "\x12\x1bt\x01"}, // Epson 24-pin
      {3, "\x12\x1b"
          "6"},             // IBM Proprinter
      {4, "\x1e"},          // Okidata native: no documented switch
      {5, "\x12\x1bt\x01"}, // Okidata emulating the Epson
      {6, "\x12\x1b"
          "6"}, // Okidata emulating the IBM
      {7, ""},  // generic: sends nothing
  };
  std::vector<PriRecord> printers = delivered_printers();
  ASSERT_EQ(printers.size(), std::size(cases));
  for (size_t i = 0; i < printers.size(); ++i) {
    const PriRecord& p = printers[i];
    EXPECT_EQ(p.NUMBER, cases[i].number);
    EXPECT_EQ(decode_code_text(pic::get(p.CODES[7], 10)), cases[i].uncompressed) << p.NUMBER;
  }
  // The first options record has the Epson codes.
  CtlRecord c = delivered_options(0);
  EXPECT_EQ(pic::rtrim(pic::get(c.CODE_UNCOMP, 10)), "\x12\x1bt\x01");
}

TEST(CodePage, AnAccentedNamePrintsAfterTheSwitch) {
  PrintDesk d;
  CtlRecord c = delivered_options(d.app.SEND_DATE);
  set(c.DEVICE, "OUT");
  d.db.CTL = c;
  d.db.fed_ctl.put(&d.db.CTL);
  set(d.db.REC.R_NAME, "M\x81ller \x82t\x82"); // Müller été
  ASSERT_TRUE(d.h.run(CHOOSE_LABEL));
  const std::string out = d.out();
  size_t sw = out.find(kEpsonTable), name = out.find("M\x81ller \x82t\x82");
  ASSERT_NE(sw, std::string::npos);
  ASSERT_NE(name, std::string::npos);
  EXPECT_LT(sw, name);
  EXPECT_EQ(out.find_first_of("\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"), name + 1);
  EXPECT_EQ(out.find(kIbmSet2), std::string::npos);
}
} // namespace

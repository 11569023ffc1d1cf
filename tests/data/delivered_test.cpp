// The delivered printer definitions: slots 1 and 8 of each decode to the
// codes its printer needs for 10 cpi and for condensed off; no code text was
// cut by its slot; the setup writes every definition.
#include "data/delivered.h"
#include "data/files.h"
#include "fixtures/harness.h"
#include "fixtures/process.h"
#include "platform/print/code_text.h"
#include "platform/text/field.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::string slot(const PriRecord& p, int n) { return pic::get(p.CODES[n - 1], 10); }

TEST(DeliveredPrinters, SlotsOneAndEightAreWhatEachPrinterNeeds) {
  struct Need {
    const char* name;
    std::string cpi10, condensed_off;
  } needs[] = {
      // ESC P; DC2, then ESC t 1 (the PC character table)
      {"Epson ESC/P 9-pin (FX, LX)", "\x1bP", "\x12\x1bt\x01"},
      {"Epson ESC/P 24-pin (LQ)", "\x1bP", "\x12\x1bt\x01"},
      // DC2 (ESC P is no pitch code there); DC2, then ESC 6 (character set 2)
      {"IBM Proprinter", "\x12",
       "\x12\x1b"
       "6"},
      {"Okidata Microline (native)", "\x1e", "\x1e"}, // RS
      {"Okidata Microline (Epson mode)", "\x1bP", "\x12\x1bt\x01"},
      {"Okidata Microline (IBM mode)", "\x12",
       "\x12\x1b"
       "6"},
      {"Generic text printer", "", ""}, // sends nothing
  };
  const std::vector<PriRecord> printers = delivered_printers();
  ASSERT_EQ(std::size(needs), printers.size());
  for (size_t i = 0; i < printers.size(); ++i) {
    const PriRecord& p = printers[i];
    SCOPED_TRACE(pic::rtrim(pic::get(p.NAME, 30)));
    EXPECT_EQ(needs[i].name, pic::rtrim(pic::get(p.NAME, 30)));
    EXPECT_EQ(int(i) + 1, p.NUMBER);
    EXPECT_EQ(needs[i].cpi10, decode_code_text(slot(p, 1)));
    EXPECT_EQ(needs[i].condensed_off, decode_code_text(slot(p, 8)));
  }
}

TEST(DeliveredPrinters, EveryCodeTextFitsItsSlot) {
  std::set<std::string> names;
  for (const PriRecord& p : delivered_printers()) {
    const std::string name = pic::rtrim(pic::get(p.NAME, 30));
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(pic::upper(name)).second) << "the name key is unique, any case";
    for (int n = 1; n <= 60; ++n) {
      const std::string text = pic::rtrim(slot(p, n));
      // A text cut by its slot would end inside a number.
      EXPECT_TRUE(text.empty() || text.back() == ',' || text.back() == '>') << "slot " << n << ": " << text;
      EXPECT_LE(decode_code_text(text).size(), 10u);
    }
  }
  // The first options use the first printer's codes.
  const CtlRecord c = delivered_options(day_number(2026, 12, 1));
  EXPECT_EQ(pic::fixed("\x1bP", 10), pic::get(c.CODE_10CPI, 10));
  EXPECT_EQ(pic::fixed("\x12\x1bt\x01", 10), pic::get(c.CODE_UNCOMP, 10));
}

TEST(DeliveredPrinters, TheSetupWritesThemAll) {
  TempDir dir;
  Ran r = run_setup({dir.str()}, kTestOwnerPassword);
  ASSERT_EQ(0, r.status) << r.err;
  Files files(dir.str());
  files.db.printctl.open();
  ASSERT_FALSE(files.err.failed()) << files.err.text;
  EXPECT_EQ(int64_t(delivered_printers().size()), files.db.printctl.records());
}

} // namespace

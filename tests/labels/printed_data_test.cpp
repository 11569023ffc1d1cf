// No byte of data acts as a printer command: a record whose fields hold
// control bytes (a file written by another program, an import, a damaged
// record) prints them as blanks; only the printer codes of the options reach
// the printer as they stand, and every column and line stays in its place.
#include "fixtures/print_fixture.h"
#include "labels/labels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Control bytes a printer would act on: Esc sequences, form feed, CR, LF,
// NUL, BEL, DEL, CAN, shift out.
constexpr char kHostile[] = "\x1b"
                            "E\x0c\r\n\x00\x07\x7f\x18x\x1b@\x0eQ";

void spoil(void* record, size_t n) {
  auto* p = static_cast<char*>(record);
  for (size_t i = 0; i < n; ++i)
    p[i] = kHostile[i % (sizeof kHostile - 1)];
}

bool control(char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }

// Where the options' codes stand: line 0, columns 0-9 and 11-20.
bool in_codes(int line, int col) { return line == 0 && (col < 10 || (col >= 11 && col < 21)); }

TEST(PrintedData, ControlBytesInTheFieldsPrintAsBlanks) {
  struct Case {
    const char* what;
    const char* form; // CTL:FORM, or nullptr for the Express Mail label
    int lines;        // LFs of the whole stream
  } cases[] = {
      {"USA", "USA Only", 33},
      {"international", "Intl. Airbill", 66},
      {"Canada", "Canada Only", 33},
      {"Express Mail", nullptr, 25},
  };
  for (const Case& c : cases) {
    PrintDesk d;
    if (c.form) set(d.db.CTL.FORM, c.form);
    d.db.fed_ctl.put(&d.db.CTL);
    FedRecord f;
    spoil(&f, sizeof f);
    d.db.fed_from.get(1, &d.db.FED);
    d.db.FED = f;
    d.db.fed_from.put(&d.db.FED);
    ExpRecord e;
    spoil(&e, sizeof e);
    d.db.fed_mail.get(1, &d.db.EXP);
    d.db.EXP = e;
    d.db.fed_mail.put(&d.db.EXP);
    spoil(&d.db.REC, sizeof d.db.REC);
    d.db.REC.REC_NUM = 7;
    set(d.db.REC.DELIVERY, "No");
    set(d.db.REC.LOG_AIRBILLS, "No");
    ASSERT_FALSE(d.h.pf.err.failed()) << d.h.pf.err.text;
    ASSERT_TRUE(d.h.run(c.form ? CHOOSE_LABEL : EXP_LABEL)) << c.what;

    const std::string out = d.out();
    Paper paper(out);
    EXPECT_EQ(paper.lines, c.lines) << c.what;
    int data_bytes = 0;
    for (const auto& [pos, ch] : paper.at) {
      if (!in_codes(pos.first, pos.second)) {
        EXPECT_FALSE(control(ch)) << c.what << ": byte " << int(ch) << " at line " << pos.first << ", column "
                                  << pos.second;
        if (ch == 'x' || ch == 'Q') ++data_bytes;
      }
    }
    EXPECT_GT(data_bytes, 20) << c.what; // the fields were printed
    // The codes went out as they stand.
    EXPECT_EQ(out.find("\x1bP"), 2u) << c.what;
  }
}

// Every item of every form, held or not, through the same rule.
TEST(PrintedData, EveryItemOfEveryFormHoldsOnlyPrintableBytes) {
  RecRecord r;
  FedRecord f;
  ExpRecord e;
  spoil(&r, sizeof r);
  spoil(&f, sizeof f);
  spoil(&e, sizeof e);
  CtlRecord ctl = stock_options();
  set(ctl.SHOW_FED_FROM, "Yes");
  set(ctl.SHOW_EXP_FROM, "Yes");
  DeliveryAnswers held = initial_answers();
  set(held.hold, "Yes");
  FormInputs in{r, f, e, ctl, day_number(2026, 12, 20), held};
  for (const FormImage* image : {&kUsaAirbill, &kIntlAirbill, &kCanadaAirbill, &kExpressLabel}) {
    std::vector<std::string> values = form_values(*image, in);
    for (size_t i = 0; i < values.size(); ++i) {
      const Show what = image->items[i].what;
      if (what == Show::Code10Cpi || what == Show::CodeUncomp) continue;
      for (char ch : values[i])
        EXPECT_FALSE(control(ch)) << "item " << i << ": byte " << int(ch);
    }
  }
}
} // namespace

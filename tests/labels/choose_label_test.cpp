/*
 * Runs CHOOSE_LABEL once for each form text and checks the bytes printed, the log count and, where
 * nothing should print, that the stored airbill number has not moved.
 */
#include "fixtures/print_fixture.h"
#include "labels/labels.h"

#include <gtest/gtest.h>

namespace {

TEST(ChooseLabel, FormTextPicksTheAirbillWhateverItsCase) {
  struct Case {
    const char* form;
    const char* expected; // nullptr: nothing printed
  };
  // Case is ignored, but the whole text has to match: a leading space or the shortened "USA"
  // selects no form.
  const Case cases[] = {
      {"USA Only", "usa.bin"},
      {"USA ONLY", "usa.bin"},
      {"usa only", "usa.bin"},
      {"Intl. Airbill", "intl.bin"},
      {"INTL. airbill", "intl.bin"},
      {"Canada Only", "canada.bin"},
      {"cANADA oNLY", "canada.bin"},
      {"", nullptr},
      {"Mexico Only", nullptr},
      {" USA Only", nullptr},
      {"USA", nullptr},
  };
  for (const Case& c : cases) {
    // A new desk for each case, so that one print gives a log count of exactly 1 and the number
    // starts from 41 again.
    PrintDesk d;
    set(d.db.CTL.FORM, c.form);
    d.db.fed_ctl.put(&d.db.CTL);
    // The fixture of each expected stream.
    std::string want = c.expected ? c.expected : "";
    if (want == "intl.bin") {
      set(d.db.REC.DELIVERY, "Non");
      set(d.db.REC.PAYMENT, "Credit card");
      set(d.db.REC.SERVICES, "Economy Srvc");
    } else if (want == "canada.bin") {
      set(d.db.REC.PAYMENT, "Cash");
      set(d.db.REC.SERVICES, "Standard Pak");
    }
    ASSERT_TRUE(d.h.run(CHOOSE_LABEL)) << c.form;
    if (c.expected) {
      EXPECT_EQ(d.out(), expected_stream(c.expected)) << c.form;
      EXPECT_EQ(d.db.fed_log.records(), 1) << c.form;
    } else {
      // Stricter than finding OUT empty: the output file was not even created.
      EXPECT_FALSE(std::filesystem::exists(d.h.dir.file("OUT"))) << c.form;
      EXPECT_EQ(d.db.fed_log.records(), 0) << c.form;
      EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041") << c.form;
    }
  }
}

} // namespace

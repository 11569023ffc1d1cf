// The address book and the log written out as CSV, and the address book
// brought back in from what was written.
#include "fixtures/transfer_rig.h"
#include "platform/base/clock.h"

#include <gtest/gtest.h>

using namespace transfer_test;

namespace {

using Values = std::map<std::string, std::string>;

// A book with what CSV must quote, characters outside ASCII, blanks where
// the form keeps them and card data.
const std::string kBook = header() +
                          row({{"R_NAME", "Lee \"Doc\" Park"},
                               {"R_COMPANY", "Harbor, Supply & Co"},
                               {"R_COUNTRY", "USA"},
                               {"R_PHONE", "3125550199"},
                               {"R_ZIP", "606011234"},
                               {"R_CITY", "Chicago"},
                               {"R_STATE", "il"},
                               {"PAYMENT", "Credit card"},
                               {"PAYMENT_LINE", "4111111111111111"},
                               {"EXPIRE_DATE", "12/27"},
                               {"SERVICES", "Priority Letter"},
                               {"DELIVERY", "None"},
                               {"LOG_AIRBILLS", "Yes"}}) +
                          row({{"R_NAME", "J\xC3\xBCrgen M\xC3\xBCller"},
                               {"R_COUNTRY", "Germany"},
                               {"R_PHONE", " 030 1234"},
                               {"R_CITY", "M\xC3\xBCnchen"},
                               {"PAYMENT", "Third party"},
                               {"PAYMENT_LINE", "ACCT-77"},
                               {"INTERNAL_BIL", "\xC2\xA3 ref"}}) +
                          row({{"R_COMPANY", "Only A Company"},
                               {"H_PICK_STR", "1 Depot Rd"},
                               {"H_PICK_C_ST", "Joliet IL"},
                               {"H_PICK_ZIP", "60431"}});

// The record's raw bytes, so a comparison sees every field in full, trailing blanks included,
// where comparing trimmed text would let a difference in padding through.
std::string image(const RecRecord& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); }

// Compares the records two stations hold, not the CSV with kBook: the first import already changes
// what was typed, such as the state and the USA phone number, so only what is stored can be
// expected to survive the trip.
TEST(ExportRecipients, ExportThenImportGivesTheSameBook) {
  TransferRig a;
  ASSERT_TRUE(a.import_text(kBook).ok());
  const std::string out = a.export_recipients_text(true);
  TransferRig b;
  const ImportResult r = b.import_text(out);
  ASSERT_TRUE(r.ok()) << r.failure << (b.bad.empty() ? "" : b.bad[0].reasons);
  const auto before = a.stored(), after = b.stored();
  // Both sizes are asserted, not just expected, because the loop below indexes the two lists
  // together.
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(image(after[i]), image(before[i])) << "recipient " << i + 1;
  // A second export must match the first byte for byte, so going round again changes nothing more.
  EXPECT_EQ(b.export_recipients_text(true), out);
}

TEST(ExportRecipients, HeaderRowsAndQuoting) {
  TransferRig h;
  ASSERT_TRUE(h.import_text(kBook).ok());
  const std::string out = h.export_recipients_text(true);
  const auto rows = csv::read_all(out);
  // The header and one row for each of the three recipients.
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::string> names;
  for (const csv::Field& f : rows[0].fields)
    names.push_back(f.text);
  EXPECT_EQ(names, all_columns());
  // A field with a quote or a comma is quoted and its inner quotes are doubled; the phone needs
  // neither. 3125550199 comes out as 312 555-0199 because the export writes the stored form, not
  // what was imported.
  EXPECT_NE(out.find("\"Lee \"\"Doc\"\" Park\",312 555-0199,\"Harbor, Supply & Co\""), std::string::npos)
      << out;
  // The leading blank of the German phone is kept, and is why that field is quoted although it
  // holds no comma.
  EXPECT_NE(out.find("J\xC3\xBCrgen M\xC3\xBCller,\" 030 1234\""), std::string::npos) << "UTF-8, blanks kept";
  // Choices come out cut to what the record holds: "Priority Letter" loses its last letter and
  // "None" becomes "Non". The import has to accept these short forms for an export to be readable
  // again.
  EXPECT_NE(out.find(",Priority Lette,Non,Yes\r\n"), std::string::npos) << "choices as stored";
}

TEST(ExportRecipients, CardDataOnlyWithCards) {
  TransferRig h;
  ASSERT_TRUE(h.import_text(kBook).ok());
  const std::string out = h.export_recipients_text(false);
  // The list mixes values with two column names: the columns must be gone from the header too, not
  // merely left blank.
  for (const char* secret : {"4111111111111111", "12/27", "ACCT-77", "PAYMENT_LINE", "EXPIRE_DATE"})
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
  EXPECT_NE(out.find("Credit card"), std::string::npos) << "the payment choice itself stays";
  // It still comes back in: without the card columns, those fields blank.
  TransferRig b;
  ASSERT_TRUE(b.import_text(out).ok());
  const auto recs = b.stored();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(trimmed(recs[0].PAYMENT_LINE), "");
  EXPECT_EQ(trimmed(recs[0].EXPIRE_DATE), "");
  EXPECT_EQ(trimmed(recs[0].PAYMENT), "Credit card");
}

// A recipient being typed on another station has a record that holds only
// its number: it is not a recipient yet.
TEST(ExportRecipients, LeavesOutARecipientBeingAdded) {
  TransferRig h;
  ASSERT_TRUE(h.import_text(kBook).ok());
  // Number 4 follows the three imported recipients, and the name is blank.
  RecRecord placeholder = recipient(4, "");
  h.app->db.fed_to.add(&placeholder);
  // Still the header and three recipients; a fifth row would be the placeholder.
  EXPECT_EQ(csv::read_all(h.export_recipients_text(true)).size(), 4u);
}

TEST(ExportRecipients, OutputThatCannotBeWritten) {
  TransferRig h;
  ASSERT_TRUE(h.import_text(kBook).ok());
  std::ostringstream out;
  // The stream is bad before the first byte, so the export can learn of it only from the stream's
  // state, and must report it as a failure instead of returning normally.
  out.setstate(std::ios::badbit);
  EXPECT_EQ(export_recipients(h.app->db.fed_to, h.pf.err, out, false).failure,
            "the output could not be written");
}

// Dates are given as the log stores them, eight characters of month/day/year with a blank for a
// leading zero. DELIVERY starts with a blank that the export is expected to drop, and INTERNAL_BIL
// is left unset to give an empty field.
LogRecord dated_entry(int32_t recnum, const char* airbill, const char* name, const char* date) {
  LogRecord l = log_entry(recnum, airbill, name);
  set(l.COMPANY, "Harbor Supply");
  set(l.DATE, date);
  set(l.PAYMENT, "Sender");
  set(l.SERVICE, "Priority Pak");
  set(l.DELIVERY, " Hold P/U Del. Wkday");
  set(l.FORM, "USA Only");
  return l;
}

// The entries are added out of recipient order, so an export that merely followed the order of
// adding would fail. One has recipient number 0 and a blank date.
struct LogDesk : TransferRig {
  LogDesk() {
    for (const LogRecord& l :
         {dated_entry(2, "00000000044", "Kim", "12/20/26"), dated_entry(1, "00000000041", "Lee", " 1/05/26"),
          dated_entry(0, "00000000047", "One Time", "        "),
          dated_entry(1, "00000000050", "Lee", "12/31/26")})
      app->db.fed_log.add(&l);
  }
  // The bounds are day numbers, and 0 leaves that side open. A failed export is recorded but its
  // text is still returned, so the caller's comparison shows how far it got.
  std::string exported(int32_t from, int32_t to) {
    std::ostringstream out;
    ExportResult r = export_log(app->db.fed_log, pf.err, out, from, to);
    EXPECT_TRUE(r.ok()) << r.failure;
    return out.str();
  }
};

// Recipient numbers run 0, 1, 1, 2 whatever the dates. " 1/05/26" is written as 2026-01-05, and
// the blank date as an empty field.
TEST(ExportLog, EveryEntryInRecipientOrder) {
  LogDesk d;
  EXPECT_EQ(
      d.exported(0, 0),
      "AIRBILL,REC_NUM,NAME,COMPANY,DATE,PAYMENT,INTERNAL_BIL,SERVICE,DELIVERY,FORM\r\n"
      "00000000047,0,One Time,Harbor Supply,,Sender,,Priority Pak,Hold P/U Del. Wkday,USA Only\r\n"
      "00000000041,1,Lee,Harbor Supply,2026-01-05,Sender,,Priority Pak,Hold P/U Del. Wkday,USA Only\r\n"
      "00000000050,1,Lee,Harbor Supply,2026-12-31,Sender,,Priority Pak,Hold P/U Del. Wkday,USA Only\r\n"
      "00000000044,2,Kim,Harbor Supply,2026-12-20,Sender,,Priority Pak,Hold P/U Del. Wkday,USA Only\r\n");
}

TEST(ExportLog, FromAndToBothIncluded) {
  LogDesk d;
  // The header's first field is collected too, which is why each expected list starts with
  // AIRBILL.
  auto airbills = [](const std::string& out) {
    std::vector<std::string> v;
    for (const csv::Row& r : csv::read_all(out))
      v.push_back(r.fields[0].text);
    return v;
  };
  const int32_t jan5 = day_number(2026, 1, 5), dec20 = day_number(2026, 12, 20);
  // Airbill 50 comes before 44 although its date is later: a date range filters but does not
  // reorder. The undated entry, 47, drops out as soon as either bound is given.
  EXPECT_EQ(airbills(d.exported(dec20, 0)),
            (std::vector<std::string>{"AIRBILL", "00000000050", "00000000044"}));
  EXPECT_EQ(airbills(d.exported(0, dec20)),
            (std::vector<std::string>{"AIRBILL", "00000000041", "00000000044"}));
  EXPECT_EQ(airbills(d.exported(jan5, jan5)), (std::vector<std::string>{"AIRBILL", "00000000041"}));
  // A range that ends before it starts is no error: exported() still expects success, and only the
  // header is written.
  EXPECT_EQ(airbills(d.exported(dec20 + 1, dec20 - 1)), std::vector<std::string>{"AIRBILL"});
}

TEST(ExportLog, DateArguments) {
  struct Case {
    const char* text;
    bool ok;
    int32_t day;
  };
  // Accepted are year-month-day with two-digit month and day, and month/day/year with a short or
  // full year. Refused are a day the month lacks, missing zeros or dashes, empty text, anything
  // after the date, and 13 as a month, since the day never comes first.
  const Case cases[] = {
      {"2026-01-05", true, day_number(2026, 1, 5)},
      {"1/5/26", true, day_number(2026, 1, 5)},
      {"01/05/2026", true, day_number(2026, 1, 5)},
      {"2026-02-30", false, 0},
      {"2026-1-5", false, 0},
      {"20260105", false, 0},
      {"", false, 0},
      {"2026-01-05x", false, 0},
      {"13/01/26", false, 0},
  };
  for (const Case& c : cases) {
    int32_t day = 0;
    EXPECT_EQ(parse_date_argument(c.text, day), c.ok) << c.text;
    // The day is checked only on success; what a refused text leaves in it is not part of the
    // test.
    if (c.ok) {
      EXPECT_EQ(day, c.day) << c.text;
    }
  }
}

} // namespace

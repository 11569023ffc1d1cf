// The import of recipients from CSV: every row through the recipient form's
// checks, every bad row reported, nothing stored unless every row is good.
#include "fixtures/transfer_rig.h"

#include <gtest/gtest.h>

using namespace transfer_test;

namespace {

using Values = std::map<std::string, std::string>;

// Writes CSV text into a fresh working directory, runs the recipient import over it and compares
// the outcome with what was expected. Two tables, kRows and kFiles, feed the loops that check
// single rows and whole files; the other tests build their own text for line numbers, record
// numbering, dry runs and size. The outcome is read in three places: the ImportResult, the bad
// rows that the rig's callback collects in h.bad, and the records read back by h.stored(). A bad
// row lands in h.bad and leaves r.failure empty, while a fault of the whole file is told in
// r.failure.
const Values kGood = {{"R_NAME", "Lee Park"},
                      {"R_COMPANY", "Harbor Supply"},
                      {"R_COUNTRY", "USA"},
                      {"R_PHONE", "312 555-0199"},
                      {"R_STREET", "9 Lake Shore"},
                      {"R_CITY", "Chicago"},
                      {"R_STATE", "IL"},
                      {"R_ZIP", "60601"},
                      {"PAYMENT", "Sender"},
                      {"SERVICES", "Priority Pak"},
                      {"DELIVERY", "No"},
                      {"LOG_AIRBILLS", "Yes"}};

// Takes the map by value, so kGood itself stays as it is and each case differs from it just in the
// named columns. A misspelled column name would go unnoticed here: row() looks up the columns it
// knows and passes over other keys.
Values with(Values v, const Values& changes) {
  for (const auto& [k, val] : changes)
    v[k] = val;
  return v;
}

// Finds the field by name in kRecFields and reads its bytes straight out of the record by offset
// and width. The result is in the stored encoding, so expected texts are written as code page 437
// bytes, such as "\x9A" for a capital U umlaut.
std::string stored_text(const RecRecord& r, const std::string& name) {
  const FieldDecl* f = find_field(kRecFields, name);
  // EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns a
  // value; the next line therefore has to stop the null pointer itself.
  EXPECT_NE(f, nullptr) << name;
  if (!f) return {};
  return pic::rtrim(pic::get(reinterpret_cast<const char*>(&r) + f->offset, f->width));
}

// One data row and its expected outcome. An empty fault selects the good branch of the test, which
// compares the fields in stored; with a fault given, stored is not looked at and may be left out.
struct RowCase {
  const char* what;
  Values values;
  std::string fault; // a part of the reason; empty for a good row
  Values stored;     // good rows: fields as stored, trailing blanks dropped
};

// Built at start-up from kGood, which must stay defined above it in this file. Some cases mark
// borders: "0 (555) 123 - 4567" has 11 digits but passes because the zero in front is dropped,
// while "+1 (312) 555-0199" has 11 and is refused. "Priority Letter" is 15 characters and is
// stored as the first 14, and the cut form "overnight frgh" is accepted as well. Two capital U
// umlauts are four bytes in UTF-8 but count as two characters, so they fit R_STATE.
const std::vector<RowCase> kRows = {
    {"as the form stores it", kGood, "", {{"R_NAME", "Lee Park"}, {"PAYMENT", "Sender"}}},
    // A name or a company.
    {"a company without a name", with(kGood, {{"R_NAME", ""}}), "", {{"R_COMPANY", "Harbor Supply"}}},
    {"a name without a company", with(kGood, {{"R_COMPANY", ""}}), "", {{"R_NAME", "Lee Park"}}},
    {"neither name nor company", with(kGood, {{"R_NAME", " "}, {"R_COMPANY", ""}}),
     "R_NAME and R_COMPANY are both blank: a recipient needs a name or a company"},
    // USA phone and ZIP forms.
    {"a USA phone put into its pattern",
     with(kGood, {{"R_PHONE", "(312)5550199"}}),
     "",
     {{"R_PHONE", "312 555-0199"}}},
    {"a USA phone of seven digits", with(kGood, {{"R_PHONE", "5550199"}}), "", {{"R_PHONE", "000 555-0199"}}},
    {"a blank USA phone, as the form leaves it",
     with(kGood, {{"R_PHONE", ""}}),
     "",
     {{"R_PHONE", "000 000-0000"}}},
    // A USA phone goes by its digits (the header names it before the
    // country), punctuated as spreadsheets write it; 7 or 10 of them.
    {"a USA phone as spreadsheets write it, wider than the field",
     with(kGood, {{"R_PHONE", "(555) 123-4567"}}),
     "",
     {{"R_PHONE", "555 123-4567"}}},
    {"a USA phone with a zero before its digits",
     with(kGood, {{"R_PHONE", "0 (555) 123 - 4567"}}),
     "",
     {{"R_PHONE", "555 123-4567"}}},
    {"a USA phone cut short", with(kGood, {{"R_PHONE", "(555) 123-45"}}),
     "R_PHONE \"(555) 123-45\" has 8 digits; a USA phone has 7 or 10"},
    {"a USA phone with more digits than the pattern", with(kGood, {{"R_PHONE", "131255501999"}}),
     "R_PHONE \"131255501999\" has 12 digits; a USA phone has 7 or 10"},
    {"a USA phone with the country code", with(kGood, {{"R_PHONE", "+1 (312) 555-0199"}}),
     "R_PHONE \"+1 (312) 555-0199\" has 11 digits; a USA phone has 7 or 10"},
    {"a phone elsewhere kept as typed",
     with(kGood, {{"R_COUNTRY", "Canada"}, {"R_PHONE", "(416)5550199"}}),
     "",
     {{"R_PHONE", "(416)5550199"}}},
    {"a country in small letters is not USA",
     with(kGood, {{"R_COUNTRY", "usa"}, {"R_PHONE", "5550199"}}),
     "",
     {{"R_PHONE", "5550199"}, {"R_COUNTRY", "usa"}}},
    {"a nine-digit USA ZIP", with(kGood, {{"R_ZIP", "606011234"}}), "", {{"R_ZIP", "60601-1234"}}},
    {"a five-character ZIP as typed", with(kGood, {{"R_ZIP", "6060A"}}), "", {{"R_ZIP", "6060A"}}},
    {"a USA ZIP with more digits than the pattern", with(kGood, {{"R_ZIP", "6060112345"}}),
     "R_ZIP has more digits than its pattern holds"},
    // Editing attributes: upper case, leading blanks.
    {"the state in capitals", with(kGood, {{"R_STATE", "il"}}), "", {{"R_STATE", "IL"}}},
    {"leading blanks dropped where the form drops them",
     with(kGood, {{"R_NAME", "  Lee"}, {"R_CITY", " X"}}),
     "",
     {{"R_NAME", "Lee"}, {"R_CITY", "X"}}},
    {"leading blanks kept where the form keeps them",
     with(kGood, {{"R_COUNTRY", "UK"}, {"R_PHONE", " 20 7946"}}),
     "",
     {{"R_PHONE", " 20 7946"}}},
    // Choices: the screen's texts, stored cut to the field.
    {"a choice in other capitals",
     with(kGood, {{"PAYMENT", "credit CARD"}}),
     "",
     {{"PAYMENT", "Credit card"}}},
    {"a service named in full is stored cut",
     with(kGood, {{"SERVICES", "Priority Letter"}}),
     "",
     {{"SERVICES", "Priority Lette"}}},
    {"a service as stored",
     with(kGood, {{"SERVICES", "overnight frgh"}}),
     "",
     {{"SERVICES", "Overnight Frgh"}}},
    {"None asks about no delivery", with(kGood, {{"DELIVERY", "None"}}), "", {{"DELIVERY", "Non"}}},
    {"blank choices",
     with(kGood, {{"PAYMENT", ""}, {"SERVICES", ""}, {"DELIVERY", ""}, {"LOG_AIRBILLS", ""}}),
     "",
     {{"PAYMENT", ""}, {"LOG_AIRBILLS", ""}}},
    {"a payment that is no choice", with(kGood, {{"PAYMENT", "Cheque"}}),
     "PAYMENT is \"Cheque\", not one of Sender, Recipient, Third party, Credit card, Cash"},
    {"a service that is no choice", with(kGood, {{"SERVICES", "Bicycle"}}),
     "SERVICES is \"Bicycle\", not one of"},
    {"a log choice that is no choice", with(kGood, {{"LOG_AIRBILLS", "Y"}}),
     "LOG_AIRBILLS is \"Y\", not one of Yes, No"},
    {"a delivery choice that is no choice", with(kGood, {{"DELIVERY", "Noo"}}), "DELIVERY is \"Noo\""},
    // Widths: an error that names the field, never a cut.
    {"a name as wide as its field",
     with(kGood, {{"R_NAME", std::string(18, 'n')}}),
     "",
     {{"R_NAME", std::string(18, 'n')}}},
    {"a name one character too long", with(kGood, {{"R_NAME", std::string(19, 'n')}}),
     "R_NAME is 19 characters long; it holds 18"},
    {"trailing blanks do not count",
     with(kGood, {{"R_NAME", std::string(18, 'n') + "   "}}),
     "",
     {{"R_NAME", std::string(18, 'n')}}},
    {"a long phone elsewhere", with(kGood, {{"R_COUNTRY", "UK"}, {"R_PHONE", "+44 20 7946 0958"}}),
     "R_PHONE is 16 characters long; it holds 12"},
    {"characters count, not bytes",
     with(kGood, {{"R_STATE", "\xC3\x9C\xC3\x9C"}}),
     "",
     {{"R_STATE", "\x9A\x9A"}}},
    {"a field far too long", with(kGood, {{"H_PICK_STR", std::string(100000, 'x')}}),
     "H_PICK_STR is longer than 25 characters"},
    // Characters.
    {"accented letters in code page 437",
     with(kGood, {{"R_CITY", "Z\xC3\xBCrich"}}),
     "",
     {{"R_CITY", "Z\x81rich"}}},
    {"a character code page 437 lacks", with(kGood, {{"R_CITY", "Gda\xC5\x84sk"}}),
     "R_CITY holds the character \"\xC5\x84\" (U+0144), which it cannot hold"},
    {"the euro sign",
     with(kGood, {{"INTERNAL_BIL", "\xE2\x82\xAC"
                                   "5"}}),
     "INTERNAL_BIL holds the character"},
    {"bytes that are not UTF-8", with(kGood, {{"R_CITY", "Z\xFCrich"}}), "R_CITY is not UTF-8 text"},
    {"a quoted comma is text",
     with(kGood, {{"R_STREET", "9 Lake Shore, Apt 4"}}),
     "",
     {{"R_STREET", "9 Lake Shore, Apt 4"}}},
    {"a quoted line break has no place in a field", with(kGood, {{"R_STREET", "9 Lake\nShore"}}),
     "R_STREET holds a line break, which it cannot hold"},
    {"a tab", with(kGood, {{"R_DEPT", "A\tB"}}), "R_DEPT holds a tab"},
    {"several faults in one row, all told", with(kGood, {{"R_NAME", std::string(20, 'n')}, {"PAYMENT", "X"}}),
     "R_NAME is 20 characters long; it holds 18; PAYMENT is \"X\""},
};

TEST(ImportRecipients, EachRowThroughTheFormsChecks) {
  for (const RowCase& c : kRows) {
    // A new rig for each case starts with an empty recipient file; without it the record number 1
    // and the counts below would depend on the cases before.
    TransferRig h;
    // header() and row() both default to all_columns(), so names and values line up; columns
    // missing from c.values go out blank.
    const ImportResult r = h.import_text(header() + row(c.values));
    if (c.fault.empty()) {
      // When a row is at fault r.failure is empty, so the message adds the first bad row's reasons
      // to say why a good case was refused.
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.failure << (h.bad.empty() ? "" : h.bad[0].reasons);
      const auto recs = h.stored();
      // ASSERT, since recs[0] is read next. A failure here ends the whole test, and the cases
      // after this one are not run.
      ASSERT_EQ(recs.size(), 1u) << c.what;
      EXPECT_EQ(int32_t(recs[0].REC_NUM), 1) << c.what;
      for (const auto& [name, want] : c.stored)
        EXPECT_EQ(stored_text(recs[0], name), want) << c.what << ": " << name;
    } else {
      EXPECT_FALSE(r.ok()) << c.what;
      // The refusal must come from the row: a text here would mean that the import failed as a
      // whole and that the case did not test its row.
      EXPECT_EQ(r.failure, "") << c.what;
      ASSERT_EQ(h.bad.size(), 1u) << c.what;
      EXPECT_EQ(h.bad[0].line, 2) << c.what;
      // A search within the text, because a case may give just the start of a reason, and several
      // faults of one row are joined with "; " in one string.
      EXPECT_NE(h.bad[0].reasons.find(c.fault), std::string::npos) << c.what << ": " << h.bad[0].reasons;
      EXPECT_TRUE(h.stored().empty()) << c.what;
    }
  }
}

// A row the form stores is exactly what the recipient form would have made:
// every field in its place, blank-padded, the rest blank.
TEST(ImportRecipients, StoresTheWholeRecordAsTheFormDoes) {
  TransferRig h;
  // kGood fills 12 of the 19 columns; the seven added here are the rest, so a column stored in the
  // wrong place cannot hide behind a blank.
  ASSERT_TRUE(h.import_text(header() + row(with(kGood, {{"PAYMENT_LINE", "4111 1111"},
                                                        {"EXPIRE_DATE", "12/27"},
                                                        {"INTERNAL_BIL", "DOCK-7"},
                                                        {"R_DEPT", "Rcv"},
                                                        {"H_PICK_STR", "1 Depot Rd"},
                                                        {"H_PICK_C_ST", "Joliet IL"},
                                                        {"H_PICK_ZIP", "60431"}})))
                  .ok());
  // The expected record is put together without the import: number, name and company here, then
  // the other 17 columns one by one, with the phone already in its stored pattern.
  RecRecord want = recipient(1, "Lee Park", "Harbor Supply");
  set(want.R_PHONE, "312 555-0199");
  set(want.R_DEPT, "Rcv");
  set(want.R_STREET, "9 Lake Shore");
  set(want.R_CITY, "Chicago");
  set(want.R_COUNTRY, "USA");
  set(want.R_STATE, "IL");
  set(want.R_ZIP, "60601");
  set(want.H_PICK_STR, "1 Depot Rd");
  set(want.H_PICK_C_ST, "Joliet IL");
  set(want.H_PICK_ZIP, "60431");
  set(want.PAYMENT, "Sender");
  set(want.PAYMENT_LINE, "4111 1111");
  set(want.INTERNAL_BIL, "DOCK-7");
  set(want.EXPIRE_DATE, "12/27");
  set(want.SERVICES, "Priority Pak");
  set(want.DELIVERY, "No");
  set(want.LOG_AIRBILLS, "Yes");
  const auto recs = h.stored();
  ASSERT_EQ(recs.size(), 1u);
  // Compares the records byte for byte, with the length given so that a zero byte does not end the
  // comparison. This also catches wrong padding and stray bytes that a comparison of trimmed
  // fields would miss.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&recs[0]), sizeof want),
            std::string(reinterpret_cast<const char*>(&want), sizeof want));
}

// Faults of the file as a whole: the header, the encoding, the shape.
struct FileCase {
  // These cases hand over raw bytes and do not go through row(), because line ends, byte order
  // marks and broken quoting are the very things under test.
  const char* what;
  std::string bytes;
  std::string failure; // a part of it; empty: the file is taken
  int64_t stored = 0;
};

// The UTF-16 and PNG cases give their length (8 and 16 bytes) because a string made from the bare
// literal would end at its first zero byte. The PNG bytes hold a CR LF after "PNG", so the first
// line is taken as a header with one unknown column, whose unreadable first byte is shown as "?".
// 9999 commas separate 10000 empty names.
const std::vector<FileCase> kFiles = {
    {"an empty file", "", "is empty: its first line must name the columns (R_NAME, R_PHONE,"},
    {"only empty lines", "\r\n\r\n", "is empty"},
    {"a header and no rows", header(), "", 0},
    {"LF line ends", "R_NAME,R_COMPANY\nLee,\n,Harbor\n", "", 2},
    {"CR LF line ends and a byte order mark", "\xEF\xBB\xBFR_NAME,R_COMPANY\r\nLee,\r\n,Harbor\r\n", "", 2},
    {"a last row without a line end", "R_NAME\r\nLee\r\nKim", "", 2},
    {"empty lines between rows are passed over", "R_NAME\n\nLee\n\n\nKim\n", "", 2},
    {"columns in any order, names in any capitals", " r_company ,R_NAME\r\nHarbor,Lee\r\n", "", 1},
    {"a missing column is blank", "R_COMPANY\r\nHarbor\r\n", "", 1},
    {"an unknown column", "R_NAME,R_FAX\r\nLee,1\r\n",
     "in.csv, line 1: unknown column \"R_FAX\" (column 2). The columns are R_NAME, R_PHONE"},
    {"the recipient number", "REC_NUM,R_NAME\r\n7,Lee\r\n",
     "REC_NUM (column 1) cannot be imported: new recipients get new numbers"},
    {"a column named twice", "R_NAME,R_NAME\r\nLee,Kim\r\n", "R_NAME is named twice (column 2)"},
    {"a column without a name", "R_NAME,\r\nLee,\r\n", "column 2 has no name"},
    {"a header of 10,000 columns", std::string(9999, ',') + "\r\n",
     "line 1: the header names 10000 columns, but a recipient has 19 fields"},
    {"UTF-16 text", std::string("\xFF\xFER\0_\0N\0", 8), "is UTF-16 text; save it as UTF-8"},
    {"not a CSV file at all", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
     "line 1: unknown column \"?PNG\""},
    {"a header that is not CSV", "R_NAME,\"R_CITY\"x\r\n", "line 1: text after the closing quote"},
};

TEST(ImportRecipients, WholeFileFaults) {
  for (const FileCase& c : kFiles) {
    // A fresh, empty file for each case, so that the count at the end of the loop is what this
    // import alone stored.
    TransferRig h;
    const ImportResult r = h.import_text(c.bytes);
    if (c.failure.empty()) {
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.failure << (h.bad.empty() ? "" : h.bad[0].reasons);
    } else {
      EXPECT_FALSE(r.ok()) << c.what;
      EXPECT_NE(r.failure.find(c.failure), std::string::npos) << c.what << ": " << r.failure;
    }
    // Checked for faults as well as for good files: a refused file must leave 0 records, which is
    // the default of stored.
    EXPECT_EQ(int64_t(h.stored().size()), c.stored) << c.what;
  }
}

TEST(ImportRecipients, FileThatCannotBeRead) {
  TransferRig h;
  // Calls import_file directly, as import_text would first write the file. The whole message is
  // compared, the path in front included.
  EXPECT_EQ(h.import_file(h.dir.file("none.csv")).failure, h.dir.file("none.csv") + ": no such file");
  // The rig's own working directory serves as a path that exists but is not a file.
  EXPECT_EQ(h.import_file(h.dir.path.string()).failure, h.dir.path.string() + ": not a file");
}

// Every bad row is told, each at the line it starts on; the good ones are
// not stored either.
TEST(ImportRecipients, EveryBadRowToldAndNothingStored) {
  TransferRig h;
  // The row with the unclosed quote has to come last: line breaks within quotes belong to the
  // field, so rows after it would be read as part of that field.
  const std::string text = header() +                                   // line 1
                           row(kGood) +                                 // 2
                           row(with(kGood, {{"R_STREET", "1\r\n2"}})) + // 3-4
                           row(kGood) +                                 // 5
                           "Lee,Park\r\n" +                             // 6
                           row(with(kGood, {{"PAYMENT", "IOU"}})) +     // 7
                           "\"never closed,\r\n";                       // 8
  const ImportResult r = h.import_text(text);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.rows, 6);
  EXPECT_EQ(r.bad, 4);
  ASSERT_EQ(h.bad.size(), 4u);
  EXPECT_EQ(h.bad[0].line, 3);
  EXPECT_EQ(h.bad[0].reasons, "R_STREET holds a line break, which it cannot hold");
  EXPECT_EQ(h.bad[1].line, 6);
  // A row with the wrong number of fields gets this one reason and no field checks, since its
  // values cannot be matched to columns.
  EXPECT_EQ(h.bad[1].reasons, "2 fields, but the header names 19 columns");
  EXPECT_EQ(h.bad[2].line, 7);
  EXPECT_EQ(h.bad[3].line, 8);
  EXPECT_EQ(h.bad[3].reasons, "a quoted field is not closed (field 1)");
  EXPECT_TRUE(h.stored().empty());
}

TEST(ImportRecipients, RowOfTenThousandColumns) {
  TransferRig h;
  // 9999 commas make a row of 10000 empty fields. It is not an empty line, which would be passed
  // over, so it must be refused for its field count.
  const ImportResult r = h.import_text(header() + row(kGood) + std::string(9999, ',') + "\r\n");
  EXPECT_FALSE(r.ok());
  ASSERT_EQ(h.bad.size(), 1u);
  EXPECT_EQ(h.bad[0].line, 3);
  EXPECT_EQ(h.bad[0].reasons, "10000 fields, but the header names 19 columns");
  EXPECT_TRUE(h.stored().empty());
}

TEST(ImportRecipients, DryRunChecksAndStoresNothing) {
  TransferRig h;
  // The second argument asks for a dry run; both rows are good, so nothing but that switch keeps
  // them from being stored.
  const ImportResult r = h.import_text(header() + row(kGood) + row(kGood), true);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.rows, 2);
  EXPECT_EQ(r.stored, 0);
  EXPECT_TRUE(h.stored().empty());
  // The rig notes a pass when its name changes, however many progress calls there are, so this
  // proves that the storing pass was not begun.
  EXPECT_EQ(h.passes, std::vector<std::string>{"Checking"});
}

// New numbers follow the highest in the file, as the recipient list makes
// them; a number freed at the top is given again.
TEST(ImportRecipients, NumbersFollowTheHighest) {
  TransferRig h;
  // Numbers 3 and 9 leave gaps on purpose: the import must go on at 10 and not fill 1, 2 or 4 to
  // 8.
  for (int32_t n : {3, 9}) {
    RecRecord r = recipient(n, "Old " + std::to_string(n));
    h.app->db.fed_to.add(&r);
  }
  ImportResult r =
      h.import_text(header() + row(with(kGood, {{"R_NAME", "A"}})) + row(with(kGood, {{"R_NAME", "B"}})));
  ASSERT_TRUE(r.ok()) << r.failure;
  EXPECT_EQ(r.stored, 2);
  EXPECT_EQ(r.first, 10);
  EXPECT_EQ(r.last, 11);
  auto recs = h.stored();
  // stored() gives the records in number order, so 3 and 9 are at indexes 0 and 1 and the new ones
  // at 2 and 3; the size must hold before those are read.
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(int32_t(recs[2].REC_NUM), 10);
  EXPECT_EQ(trimmed(recs[2].R_NAME), "A");
  EXPECT_EQ(int32_t(recs[3].REC_NUM), 11);
  EXPECT_EQ(trimmed(recs[3].R_NAME), "B");
  // The top one goes; the next import gives its number again.
  h.app->db.fed_to.get(h.app->db.fed_to.recno(), &recs[3]);
  // Deletes the record just read, number 11. This relies on the file still standing at the last
  // record that stored() went through.
  h.app->db.fed_to.del();
  r = h.import_text(header() + row(with(kGood, {{"R_NAME", "C"}})));
  // With 11 gone the highest number left is 10, so row C gets 11.
  EXPECT_EQ(r.first, 11);
}

TEST(ImportRecipients, HundredThousandRows) {
  TransferRig h;
  // Every row as kGood but for its name and phone (the first two columns).
  const std::string rest = row(kGood).substr(std::string("Lee Park,312 555-0199").size());
  std::string text = header();
  // The phone is written as ten bare digits for the import to put into its pattern. 3125550000 is
  // too big for a 32-bit int, so the literal has a wider type and the sum does not overflow.
  for (int i = 0; i < 100000; ++i)
    text += "Name " + std::to_string(i) + "," + std::to_string(3125550000 + i) + rest;
  const ImportResult r = h.import_text(text);
  ASSERT_TRUE(r.ok()) << r.failure;
  EXPECT_EQ(r.stored, 100000);
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.last, 100000);
  EXPECT_EQ(h.app->db.fed_to.records(), 100000);
  // Both passes in this order, each noted once: the storing starts after the checking of the rows
  // is over.
  EXPECT_EQ(h.passes, (std::vector<std::string>{"Checking", "Storing"}));
  RecRecord last;
  // Relies on the file standing at the record added last when the import ends.
  h.app->db.fed_to.get(h.app->db.fed_to.recno(), &last);
  // Rows are counted from 0 and records from 1, so record 100000 is "Name 99999", and its phone is
  // 3125550000 + 99999 = 3125649999, stored as 312 564-9999.
  EXPECT_EQ(trimmed(last.R_NAME), "Name 99999");
  EXPECT_EQ(trimmed(last.R_PHONE), "312 564-9999");
}

} // namespace

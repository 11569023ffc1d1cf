/*
 * Pins down the airbills from the printed bytes to the log entry and the number that moves on. The
 * image tests build records in memory, render a form and read the result back as marks or text by
 * line and column. The rest set up a PrintDesk, change its options or recipient, queue the keys
 * and screen probes, run a label procedure, then compare the output, the log, the stored options
 * and the keys left over. Keys have to be queued before the run, because the script is what
 * answers the program's windows. Taken together the tests fix an order: print, read the options
 * record, add the log record, advance the number.
 */
#include "fixtures/print_fixture.h"
#include "fixtures/screens.h"
#include "fixtures/spooler.h"
#include "fixtures/station_rig.h"
#include "forms/forms.h"
#include "labels/labels.h"
#include "platform/screen/keys.h"
#include "platform/ui/help.h"
#include "platform/ui/stop_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using Marks = std::set<std::pair<int, int>>;

// ---- the byte streams

TEST(AirbillStream, EachFormMatchesItsExpectedBytes) {
  struct Case {
    const char* what;
    const char* form;
    const char* delivery;
    const char* payment;
    const char* service;
    // False builds the desk without a sender record. That airbill has its own expected file but
    // the same 837 bytes, since a field without a value still prints as blanks over its full
    // width.
    bool sender;
    const char* expected;
    size_t bytes;
    int lines;
  };
  // The sizes are the image plus what printing puts around it. USA: 2 carriage returns, the
  // 830-byte image and 5 closing bytes make 837; those 5 hold two line feeds, taking 31 lines to
  // 33. Canada: 2 + 646 + 3 = 651, with the 33 line feeds already in the image.
  const Case cases[] = {
      {"USA", "USA Only", "No", "Sender", "Priority Lette", true, "usa.bin", 837, 33},
      {"USA, no sender record", "USA Only", "No", "Sender", "Priority Lette", false, "usa_no_sender.bin", 837,
       33},
      {"international", "Intl. Airbill", "Non", "Credit card", "Economy Srvc", true, "intl.bin", 706, 66},
      {"Canada", "Canada Only", "No", "Cash", "Standard Pak", true, "canada.bin", 651, 33},
  };
  for (const Case& c : cases) {
    PrintDesk d(c.sender);
    set(d.db.CTL.FORM, c.form);
    // The change goes into the options file as well as into memory, because logging an airbill
    // reads that record again; OptionsReadFailureStopsWithoutLogging shows the read by deleting
    // it.
    d.db.fed_ctl.put(&d.db.CTL);
    set(d.db.REC.DELIVERY, c.delivery);
    set(d.db.REC.PAYMENT, c.payment);
    set(d.db.REC.SERVICES, c.service);
    // The run gives true when the procedure comes to its end and false when it still waits for a
    // key after the script is used up. An unexpected box on the screen therefore fails here,
    // before the bytes are compared.
    ASSERT_TRUE(d.h.run(CHOOSE_LABEL)) << c.what;
    const std::string out = d.out();
    EXPECT_EQ(out, expected_stream(c.expected)) << c.what;
    EXPECT_EQ(out.size(), c.bytes) << c.what;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.lines) << c.what;
    // The paper moves by line feeds alone, 33 or 66 to a form, so a form feed in the stream would
    // throw the next airbill off its top line.
    EXPECT_EQ(out.find('\f'), std::string::npos) << c.what;
    // A leading + on the device name means append, as PlusDeviceAppendsAndIsKept shows. If
    // printing left one here, the next airbill would be added to the file instead of replacing it.
    EXPECT_EQ(d.app.PRINT_DEVICE, "OUT") << c.what;
  }
}

// Sizes of the bare images, before the printing code adds its opening and closing bytes. When a
// stream test fails and this one passes, look at what is sent around the image rather than at the
// form itself.
TEST(AirbillStream, ImagesHaveTheirSizes) {
  RecRecord r = stock_recipient();
  FedRecord f = stock_sender();
  ExpRecord e = stock_mailer();
  CtlRecord c = stock_options();
  DeliveryAnswers a = initial_answers();
  FormInputs in{r, f, e, c, day_number(2026, 12, 20), a};
  struct Case {
    const FormImage& image;
    size_t bytes;
    int lines;
  };
  // These counts differ from the stream test on purpose: the USA image has 31 line feeds against
  // 33 in the stream, while the other two airbills have as many in the image as in the stream.
  for (const Case& k : {Case{kUsaAirbill, 830, 31}, Case{kIntlAirbill, 701, 66},
                        Case{kCanadaAirbill, 646, 33}, Case{kExpressLabel, 433, 18}}) {
    std::string bytes = render_section(form_section(k.image), form_values(k.image, in));
    EXPECT_EQ(bytes.size(), k.bytes);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), k.lines);
  }
}

// ---- every mark condition

struct MarkCase {
  // The name is followed by eight strings that are matched by position: payment, service, hold,
  // day, dangerous goods, surveillance, Saturday pick-up, holiday. NONE stands for exactly these
  // eight, so a field added or moved here has to be changed in NONE and in the rows of the three
  // tables too.
  const char* what;
  const char* payment;
  const char* service;
  const char* hold;
  // Three-letter values: "Wee" for a weekday, "Sat" for Saturday, "Non" for no day at all.
  const char* day;
  const char* dangerous;
  const char* surveillance;
  const char* sat_pickup;
  const char* holiday;
  // Pairs of line and column, as Paper reports them. Being a set, it compares without regard to
  // order, and a mark too many fails the case just as a missing one does.
  Marks marks;
};

// Renders one form from the stock records with the case's payment, service and answers put in,
// then reads back where the marks stand. It bypasses the window, the printer and the log, so a
// failure points to the form's own conditions.
Marks marks_of(const FormImage& image, const MarkCase& c) {
  RecRecord r = stock_recipient();
  FedRecord f = stock_sender();
  ExpRecord e = stock_mailer();
  CtlRecord ctl = stock_options();
  set(r.PAYMENT, c.payment);
  set(r.SERVICES, c.service);
  // The six answers are all set from the case below, so the result doesn't depend on what
  // initial_answers would give.
  DeliveryAnswers a;
  set(a.hold, c.hold);
  set(a.day, c.day);
  set(a.dangerous, c.dangerous);
  set(a.surveillance, c.surveillance);
  set(a.sat_pickup, c.sat_pickup);
  set(a.holiday, c.holiday);
  // The send date is 0 here because the tests look at the marks and not at the date field.
  FormInputs in{r, f, e, ctl, 0, a};
  return print_image(image, in).marks();
}

// A case that marks nothing on the USA form: no payment, no service, no day.
#define NONE "", "", "No", "Non", "No", "No", "No", "No"

// One condition to a row, so a failure names the box. Payment and service ignore case ("SENDER"
// and "credit CARD" still mark), but the window's answers don't: "yes", "sat" and "YES" mark
// nothing. Unknown payments and services leave their boxes empty. Dangerous goods takes precedence
// over surveillance: with both on Yes, {22, 22} is marked and {23, 22} is not.
TEST(AirbillMarks, UsaMarksEveryBoxOnItsCondition) {
  const MarkCase cases[] = {
      {"nothing", NONE, {}},
      {"payment Sender", "Sender", "", "No", "Non", "No", "No", "No", "No", {{15, 8}}},
      {"payment in capitals", "SENDER", "", "No", "Non", "No", "No", "No", "No", {{15, 8}}},
      {"payment Recipient", "Recipient", "", "No", "Non", "No", "No", "No", "No", {{15, 14}}},
      {"payment Third party", "Third party", "", "No", "Non", "No", "No", "No", "No", {{15, 26}}},
      {"payment Credit card", "credit CARD", "", "No", "Non", "No", "No", "No", "No", {{15, 39}}},
      {"payment Cash", "Cash", "", "No", "Non", "No", "No", "No", "No", {{16, 5}}},
      {"unknown payment", "Barter", "", "No", "Non", "No", "No", "No", "No", {}},
      {"Your Pkging", "", "Your Pkging", "No", "Non", "No", "No", "No", "No", {{20, 5}}},
      {"Priority Lette", "", "Priority Lette", "No", "Non", "No", "No", "No", "No", {{21, 5}}},
      {"Standard Lette", "", "Standard Lette", "No", "Non", "No", "No", "No", "No", {{21, 13}}},
      {"Priority Pak", "", "Priority Pak", "No", "Non", "No", "No", "No", "No", {{22, 5}}},
      {"Standard Pak", "", "Standard Pak", "No", "Non", "No", "No", "No", "No", {{22, 13}}},
      {"Priority Box", "", "Priority Box", "No", "Non", "No", "No", "No", "No", {{23, 5}}},
      {"Standard Box", "", "Standard Box", "No", "Non", "No", "No", "No", "No", {{23, 13}}},
      {"Priority Tube", "", "Priority Tube", "No", "Non", "No", "No", "No", "No", {{24, 5}}},
      {"Standard Tube", "", "Standard Tube", "No", "Non", "No", "No", "No", "No", {{24, 13}}},
      {"2-Day Frght", "", "2-Day Frght", "No", "Non", "No", "No", "No", "No", {{26, 5}}},
      {"Govt Letter", "", "Govt Letter", "No", "Non", "No", "No", "No", "No", {{26, 13}}},
      {"Govt Pkg", "", "Govt Pkg", "No", "Non", "No", "No", "No", "No", {{27, 13}}},
      {"Overnight Frgh", "", "Overnight Frgh", "No", "Non", "No", "No", "No", "No", {{29, 5}}},
      {"Economy Srvc", "", "ECONOMY SRVC", "No", "Non", "No", "No", "No", "No", {{29, 13}}},
      {"unknown service", "", "Rocket", "No", "Non", "No", "No", "No", "No", {}},
      {"hold", "", "", "Yes", "Non", "No", "No", "No", "No", {{19, 22}}},
      {"weekday", "", "", "No", "Wee", "No", "No", "No", "No", {{20, 27}}},
      {"Saturday", "", "", "No", "Sat", "No", "No", "No", "No", {{21, 32}}},
      {"dangerous goods", "", "", "No", "Non", "Yes", "No", "No", "No", {{22, 22}}},
      {"surveillance", "", "", "No", "Non", "No", "Yes", "No", "No", {{23, 22}}},
      {"surveillance with dangerous goods", "", "", "No", "Non", "Yes", "Yes", "No", "No", {{22, 22}}},
      {"Saturday pick-up", "", "", "No", "Non", "No", "No", "Yes", "No", {{27, 22}}},
      {"holiday", "", "", "No", "Non", "No", "No", "No", "Yes", {{30, 22}}},
      {"answers compare with case", "", "", "yes", "sat", "YES", "No", "yes", "yES", {}},
  };
  for (const MarkCase& c : cases)
    EXPECT_EQ(marks_of(kUsaAirbill, c), c.marks) << c.what;
}

// Here an airbill that isn't held has a box of its own, so {7, 41} is in each row but the held
// one, which has {7, 50} instead. A service is split over two boxes: "Priority Lette" marks {26,
// 1} for the priority and {27, 2} for the letter, while "Standard Lette" marks {27, 2} alone.
// Services and answers without a box on this form print no mark and raise no error.
TEST(AirbillMarks, InternationalMarksEveryBoxOnItsCondition) {
  const MarkCase cases[] = {
      {"not held: the no-hold box", NONE, {{7, 41}}},
      {"held", "", "", "Yes", "Non", "No", "No", "No", "No", {{7, 50}}},
      {"weekday has no box", "", "", "No", "Wee", "No", "No", "No", "No", {{7, 41}}},
      {"Saturday", "", "", "No", "Sat", "No", "No", "No", "No", {{7, 41}, {26, 41}}},
      {"Saturday pick-up", "", "", "No", "Non", "No", "No", "Yes", "No", {{7, 41}, {26, 58}}},
      {"dangerous goods", "", "", "No", "Non", "Yes", "No", "No", "No", {{7, 41}, {27, 42}}},
      {"surveillance and holiday never print", "", "", "No", "Non", "No", "Yes", "No", "Yes", {{7, 41}}},
      {"Priority Lette",
       "",
       "Priority Lette",
       "No",
       "Non",
       "No",
       "No",
       "No",
       "No",
       {{7, 41}, {26, 1}, {27, 2}}},
      {"Standard Lette", "", "Standard Lette", "No", "Non", "No", "No", "No", "No", {{7, 41}, {27, 2}}},
      {"Priority Pak", "", "PRIORITY PAK", "No", "Non", "No", "No", "No", "No", {{7, 41}, {26, 1}, {27, 10}}},
      {"Standard Pak", "", "Standard Pak", "No", "Non", "No", "No", "No", "No", {{7, 41}, {27, 10}}},
      {"Economy", "", "Economy Srvc", "No", "Non", "No", "No", "No", "No", {{7, 41}, {27, 28}}},
      {"Priority Box marks no service", "", "Priority Box", "No", "Non", "No", "No", "No", "No", {{7, 41}}},
      {"Sender", "Sender", "", "No", "Non", "No", "No", "No", "No", {{7, 41}, {32, 1}}},
      {"Cash", "Cash", "", "No", "Non", "No", "No", "No", "No", {{7, 41}, {32, 17}}},
      {"Recipient", "Recipient", "", "No", "Non", "No", "No", "No", "No", {{7, 41}, {33, 2}}},
      {"Third party", "Third Party", "", "No", "Non", "No", "No", "No", "No", {{7, 41}, {34, 1}}},
      {"Credit card", "Credit card", "", "No", "Non", "No", "No", "No", "No", {{7, 41}, {35, 2}}},
  };
  for (const MarkCase& c : cases)
    EXPECT_EQ(marks_of(kIntlAirbill, c), c.marks) << c.what;
}

// Same pattern as the international form at other places: {6, 41} or {6, 52} for the hold, {18, 3}
// added for a priority service, {18, 18} for the letter and {18, 11} for the pak. "Economy Srvc",
// which has a box on the international form, marks nothing here.
TEST(AirbillMarks, CanadaMarksEveryBoxOnItsCondition) {
  const MarkCase cases[] = {
      {"not held: the no-hold box", NONE, {{6, 41}}},
      {"held", "", "", "Yes", "Non", "No", "No", "No", "No", {{6, 52}}},
      {"weekday has no box", "", "", "No", "Wee", "No", "No", "No", "No", {{6, 41}}},
      {"Saturday", "", "", "No", "Sat", "No", "No", "No", "No", {{6, 41}, {16, 32}}},
      {"dangerous goods", "", "", "No", "Non", "Yes", "No", "No", "No", {{6, 41}, {16, 42}}},
      {"Saturday pick-up", "", "", "No", "Non", "No", "No", "Yes", "No", {{6, 41}, {17, 32}}},
      {"surveillance and holiday never print", "", "", "No", "Non", "No", "Yes", "No", "Yes", {{6, 41}}},
      {"Priority Lette",
       "",
       "Priority Lette",
       "No",
       "Non",
       "No",
       "No",
       "No",
       "No",
       {{6, 41}, {18, 3}, {18, 18}}},
      {"Standard Lette", "", "Standard Lette", "No", "Non", "No", "No", "No", "No", {{6, 41}, {18, 18}}},
      {"Priority Pak", "", "Priority Pak", "No", "Non", "No", "No", "No", "No", {{6, 41}, {18, 3}, {18, 11}}},
      {"Standard Pak", "", "Standard Pak", "No", "Non", "No", "No", "No", "No", {{6, 41}, {18, 11}}},
      {"Economy has no box here", "", "Economy Srvc", "No", "Non", "No", "No", "No", "No", {{6, 41}}},
      {"Sender", "Sender", "", "No", "Non", "No", "No", "No", "No", {{6, 41}, {18, 40}}},
      {"Recipient", "Recipient", "", "No", "Non", "No", "No", "No", "No", {{6, 41}, {18, 47}}},
      {"Third party", "Third party", "", "No", "Non", "No", "No", "No", "No", {{6, 41}, {18, 58}}},
      {"Credit card", "Credit card", "", "No", "Non", "No", "No", "No", "No", {{6, 41}, {18, 69}}},
      {"Cash", "Cash", "", "No", "Non", "No", "No", "No", "No", {{6, 41}, {20, 40}}},
  };
  for (const MarkCase& c : cases)
    EXPECT_EQ(marks_of(kCanadaAirbill, c), c.marks) << c.what;
}

// ---- what the items show

TEST(AirbillContent, SenderOptionDateEmptyPatternsAndCuts) {
  struct Case {
    const char* what;
    const FormImage& image;
    // A plain function pointer is enough, as the lambdas in the table capture nothing. Each
    // changes the stock records before the form is printed; an empty body tests them as they are.
    void (*change)(RecRecord&, FedRecord&, CtlRecord&, DeliveryAnswers&);
    std::vector<std::tuple<int, int, int, std::string>> shows; // line, col, width, text
  };
  // Two rules show in these rows. A text longer than its field is cut on the right: "Springfield
  // Heights" has 19 characters, so the USA form's 15 columns keep "Springfield Hei" and the
  // international form's 19 keep it whole. A phone or account made up of nothing but zeros in its
  // pattern counts as empty and prints as blanks.
  const Case cases[] = {
      {"USA, sender not shown: name and phone still print",
       kUsaAirbill,
       [](RecRecord&, FedRecord&, CtlRecord& c, DeliveryAnswers&) { set(c.SHOW_FED_FROM, "No"); },
       {{4, 5, 11, ""},
        {6, 5, 25, "Pat Sender"},
        {6, 31, 12, "555 123-4567"},
        {8, 5, 30, ""},
        {8, 36, 5, ""},
        {10, 5, 30, ""},
        {12, 5, 15, ""},
        {12, 26, 2, ""},
        {12, 32, 5, ""}}},
      {"USA, cuts: sender city and ZIP, recipient city and ZIP+4",
       kUsaAirbill,
       [](RecRecord&, FedRecord&, CtlRecord&, DeliveryAnswers&) {},
       {{12, 5, 15, "Springfield Hei"},
        {12, 32, 5, "62701"},
        {12, 46, 15, "San Francisco B"},
        {12, 70, 5, "94105"},
        {4, 25, 8, "12/20/26"},
        {4, 5, 11, "1234-5678-9"}}},
      {"USA, no date, empty account and phones",
       kUsaAirbill,
       [](RecRecord& r, FedRecord& f, CtlRecord& c, DeliveryAnswers&) {
         set(c.SHOW_DATE, "No");
         set(f.ACCOUNT, "0000-0000-0");
         set(f.F_PHONE, "000 000-0000");
         set(r.R_PHONE, "000 000-0000");
       },
       {{4, 25, 8, ""}, {4, 5, 11, ""}, {6, 31, 12, ""}, {6, 68, 12, ""}}},
      {"USA, not held: no hold address",
       kUsaAirbill,
       [](RecRecord&, FedRecord&, CtlRecord&, DeliveryAnswers&) {},
       {{14, 55, 25, ""}, {16, 52, 15, ""}, {16, 70, 5, ""}}},
      {"USA, held: the hold address",
       kUsaAirbill,
       [](RecRecord&, FedRecord&, CtlRecord&, DeliveryAnswers& a) { set(a.hold, "Yes"); },
       {{14, 55, 25, "FedEx Station 12"}, {16, 52, 15, "Oakland CA"}, {16, 70, 5, "94607"}}},
      {"international: whole ZIP, countries, city to 19",
       kIntlAirbill,
       [](RecRecord&, FedRecord&, CtlRecord&, DeliveryAnswers&) {},
       {{19, 64, 10, "94105-2200"},
        {19, 22, 10, "62701-1234"},
        {19, 0, 7, "USA"},
        {19, 41, 7, "USA"},
        {17, 0, 19, "Springfield Heights"},
        {4, 0, 8, "12/20/26"}}},
      {"international, sender not shown",
       kIntlAirbill,
       [](RecRecord&, FedRecord&, CtlRecord& c, DeliveryAnswers&) { set(c.SHOW_FED_FROM, "no"); },
       {{7, 0, 11, ""},
        {7, 21, 12, "555 123-4567"},
        {9, 0, 30, ""},
        {11, 0, 25, "Pat Sender"},
        {19, 0, 7, ""}}},
      {"Canada: no country, whole ZIP",
       kCanadaAirbill,
       [](RecRecord& r, FedRecord&, CtlRecord&, DeliveryAnswers&) { set(r.R_PHONE, "000 000-0000"); },
       {{14, 70, 10, "94105-2200"}, {14, 29, 10, "62701-1234"}, {8, 66, 12, ""}, {4, 2, 8, "12/20/26"}}},
  };
  for (const Case& c : cases) {
    // Fresh records for each case, so that a change made by one lambda can't reach the next row.
    RecRecord r = stock_recipient();
    FedRecord f = stock_sender();
    ExpRecord e = stock_mailer();
    CtlRecord ctl = stock_options();
    DeliveryAnswers a = initial_answers();
    c.change(r, f, ctl, a);
    Paper p = print_image(c.image, FormInputs{r, f, e, ctl, day_number(2026, 12, 20), a});
    // The expected text is brought to the width of the field before the comparison. An empty
    // string thus demands blanks over the whole field, which catches stray characters as well as a
    // wrong value.
    for (auto& [line, col, width, text] : c.shows)
      EXPECT_EQ(p.text(line, col, width), pic::fixed(text, width)) << c.what << " at " << line << "," << col;
  }
}

// ---- the delivery-options window

std::string screen_text(const Screen& s) {
  // Each row ends in a newline, so a search in the result can't match a text that runs from the
  // end of one row into the next.
  std::string all;
  for (int r = 1; r <= Screen::Rows; ++r)
    all += s.text(r, 1, Screen::Cols) + "\n";
  return all;
}

TEST(AirbillWindow, AnswersGoOnTheFormAndIntoTheLog) {
  PrintDesk d;
  set(d.db.REC.DELIVERY, "Yes");
  std::string shown;
  // The probe comes ahead of the keys in the script, so it sees the window as it opens, before an
  // answer is given.
  d.h.keys.probe([&](const Screen& s) { shown = screen_text(s); });
  // hold Yes, Saturday, dangerous No, surveillance Yes, pick-up No, holiday Yes
  d.h.keys.keys({key::Right, key::Enter, key::Right, key::Enter, key::Enter, key::Right, key::Enter,
                 key::Enter, key::Right, key::Enter});
  ASSERT_TRUE(d.h.run(FED_LABEL));
  for (const char* want :
       {"Please choose a delivery option", "for this recipient", "Name   : Robin Recipient",
        "Company: Acme Widgets", "Delivery options", "Hold for Pick-up?", "Weekday or Saturday?",
        "Constant Surveilance?", "Holiday Delivery?", "These choices represent extra charges.",
        "Press F1 for more information.", " ^Home ^End ^Enter Enter Esc"})
    EXPECT_NE(shown.find(want), std::string::npos) << want;
  // {15, 8} and {21, 5} come from the recipient's payment and service, the other four from the
  // window. Line numbers match those of the bare image, because the two carriage returns sent
  // ahead of it add no line.
  EXPECT_EQ(Paper(d.out()).marks(), (Marks{{15, 8}, {21, 5}, {19, 22}, {21, 32}, {23, 22}, {30, 22}}));
  auto log = d.log();
  ASSERT_EQ(log.size(), 1u);
  // The log text lists the answers in the order of the questions and leaves out those answered No:
  // no entry for dangerous goods or for the pick-up.
  EXPECT_EQ(log_text(log[0]), " Hold P/U Del. Sat. CSS Holiday Del.");
  EXPECT_TRUE(d.h.keys.done());
}

TEST(AirbillWindow, WindowTextsStandWhereTheyBelong) {
  PrintDesk d;
  set(d.db.REC.DELIVERY, "Yes");
  d.h.pf.screen.set_cursor(3, 40); // the window opens below the cursor
  // Holds a copy of the screen taken while the window is open. The checks run after the window has
  // closed, when the live screen no longer shows it.
  std::optional<Screen> shown;
  d.h.keys.probe([&](const Screen& s) { shown = s; });
  d.h.keys.key(key::CtrlEnter);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  ASSERT_TRUE(shown);
  // Find the window by its frame corner on row 4.
  int col = 0;
  // The row is known from the cursor but the column is not, so the first corner found from the
  // left gives it. If none is found, col stays 0 and the test stops at the next check.
  for (int c = 1; c <= Screen::Cols && !col; ++c)
    if (shown->text(4, c, 1) == "\xC9") col = c;
  ASSERT_GT(col, 0);
  // Turns positions counted from 1 inside the window into screen positions. With the corner on row
  // 4, at(10, 3, 17) reads screen row 13, two columns right of the frame's left edge.
  auto at = [&](int r, int c, int n) { return shown->text(4 + r - 1, col + c - 1, n); };
  // Together with the lower corner checked next, this fixes the window at 49 columns by 21 rows.
  EXPECT_EQ(at(1, 49, 1), "\xBB");
  EXPECT_EQ(at(21, 1, 1), "\xC8");
  EXPECT_EQ(at(2, 10, 31), "Please choose a delivery option");
  EXPECT_EQ(at(8, 1, 1), "\xC7");
  EXPECT_EQ(at(8, 17, 16), "Delivery options");
  EXPECT_EQ(at(10, 3, 17), "Hold for Pick-up?");
  EXPECT_EQ(at(10, 30, 2), "No");
  EXPECT_EQ(at(10, 34, 3), "Yes");
  EXPECT_EQ(at(11, 30, 7), "Weekday");
  EXPECT_EQ(at(11, 39, 9), "Saturday*");
  // The star marks the choices that cost extra: Saturday and the Yes of these four questions.
  // Holding for pick-up carries none, so its Yes is followed by a blank, and the star on row 17
  // opens the note that explains the sign.
  for (int r : {12, 13, 14, 15})
    EXPECT_EQ(at(r, 34, 4), "Yes*") << r;
  EXPECT_EQ(at(10, 34, 4), "Yes ");
  EXPECT_EQ(at(17, 6, 2), "*T");
  EXPECT_EQ(at(20, 9, 34), "F1 \x1B\x12\x1A ^Home ^End ^Enter Enter Esc");
}

TEST(AirbillWindow, CtrlEnterTakesTheQuestionsAsShown) {
  PrintDesk d;
  set(d.db.REC.DELIVERY, "Yes");
  // Saturday is highlighted but not taken with Enter. Ctrl-Enter counts it all the same, while
  // Down in DownMovesOnAndKeepsTheAnswer drops the highlighted choice.
  d.h.keys.keys({key::Right, key::Enter, key::Right, key::CtrlEnter}); // hold Yes; Saturday highlighted
  ASSERT_TRUE(d.h.run(FED_LABEL));
  auto log = d.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log_text(log[0]), " Hold P/U Del. Sat.");
  EXPECT_TRUE(d.h.keys.done());
}

TEST(AirbillWindow, EscOnTheFirstQuestionDoesNotCancel) {
  PrintDesk d;
  set(d.db.REC.DELIVERY, "Yes");
  // After Esc the window is still on its first question: the Right and Enter that follow answer
  // the hold with Yes. A window closed by Esc would leave these keys unused and no "Hold P/U" in
  // the log.
  d.h.keys.keys({key::Esc, key::Right, key::Enter, key::CtrlEnter});
  ASSERT_TRUE(d.h.run(FED_LABEL));
  ASSERT_EQ(d.log().size(), 1u);
  EXPECT_EQ(log_text(d.log()[0]), " Hold P/U Del. Wkday");
  EXPECT_EQ(d.out().size(), 837u);
}

TEST(AirbillWindow, F1ShowsTheFormsHelp) {
  struct Case {
    const char* form;
    const char* title;
  };
  for (const Case& c : {Case{"USA Only", "DELIVERY OPTIONS (USA AIRBILL)"},
                        Case{"Canada Only", "DELIVERY OPTIONS (INTERNATIONAL AND CANADA AIRBILLS)"}}) {
    PrintDesk d;
    set(d.db.CTL.FORM, c.form);
    set(d.db.REC.DELIVERY, "Yes");
    std::string shown;
    d.h.keys.key(key::F(1));
    d.h.keys.probe([&](const Screen& s) { shown = screen_text(s); });
    // Esc closes the help and not the window below it, which then still needs Ctrl-Enter before
    // the airbill prints.
    d.h.keys.keys({key::Esc, key::CtrlEnter});
    ASSERT_TRUE(d.h.run(CHOOSE_LABEL));
    EXPECT_NE(shown.find(c.title), std::string::npos) << c.form;
  }
}

// Down on a question moves on without taking the highlighted choice, and the
// help of both windows says so.
TEST(AirbillWindow, DownMovesOnAndKeepsTheAnswer) {
  PrintDesk d;
  set(d.db.REC.DELIVERY, "Yes");
  d.h.keys.keys({key::Right, key::Down, key::CtrlEnter}); // "Yes" highlighted on hold, then Down
  ASSERT_TRUE(d.h.run(FED_LABEL));
  ASSERT_EQ(d.log().size(), 1u);
  EXPECT_EQ(log_text(d.log()[0]), " Del. Wkday");
  EXPECT_EQ(Paper(d.out()).marks().count({19, 22}), 0u);
  EXPECT_TRUE(d.h.keys.done());

  for (const char* topic : {"Del_usa", "Del_intl"}) {
    auto lines = help::load_topic(std::string(TAGOMATIC_SOURCE_DIR) + "/help/Tagomatc.hlp", topic);
    ASSERT_TRUE(lines) << topic;
    // The answers reach the log only for a recipient whose airbills are logged.
    EXPECT_NE(std::find(lines->begin(), lines->end(), "airbills are logged the choices go into the log."),
              lines->end())
        << topic;
    // The lines about the keys are collected and compared whole, blanks included, so changing the
    // wording or the spacing of these help lines breaks the test even when the program behaves the
    // same.
    std::vector<std::string> keys;
    for (const std::string& l : *lines)
      if (l.find("Enter") != std::string::npos || l.starts_with("  Down")) keys.push_back(l);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "  Enter         take the choice, go to the next question"),
              keys.end())
        << topic;
    EXPECT_NE(std::find(keys.begin(), keys.end(), "  Down          next question, the answer as it was"),
              keys.end())
        << topic;
  }
}

TEST(AirbillWindow, InternationalAsksFourQuestions) {
  struct Case {
    const char* form;
    Marks marks; // lines from the top of the form
  };
  // The four questions are hold, day, dangerous goods and Saturday pick-up, all answered here with
  // the second choice. The last mark of each row is the credit card; "Priority Box" has no box on
  // either form and adds none.
  const Case cases[] = {{"Intl. Airbill", {{7, 50}, {26, 41}, {26, 58}, {27, 42}, {35, 2}}},
                        {"Canada Only", {{6, 52}, {16, 32}, {16, 42}, {17, 32}, {18, 69}}}};
  for (const Case& c : cases) {
    PrintDesk d;
    set(d.db.CTL.FORM, c.form);
    set(d.db.REC.DELIVERY, "Yes");
    set(d.db.REC.PAYMENT, "Credit card");
    set(d.db.REC.SERVICES, "Priority Box");
    std::string shown;
    d.h.keys.probe([&](const Screen& s) { shown = screen_text(s); });
    d.h.keys.keys(
        {key::Right, key::Enter, key::Right, key::Enter, key::Right, key::Enter, key::Right, key::Enter});
    ASSERT_TRUE(d.h.run(CHOOSE_LABEL)) << c.form;
    EXPECT_EQ(shown.find("Constant Surveilance?"), std::string::npos) << c.form;
    EXPECT_EQ(shown.find("Holiday Delivery?"), std::string::npos) << c.form;
    EXPECT_NE(shown.find("Saturday Pick-up?"), std::string::npos) << c.form;
    EXPECT_EQ(Paper(d.out()).marks(), c.marks) << c.form;
    ASSERT_EQ(d.log().size(), 1u);
    EXPECT_EQ(log_text(d.log()[0]), " Hold P/U Del. Sat. Dangerous Sat P/U") << c.form;
    EXPECT_TRUE(d.h.keys.done()) << c.form;
  }
}

// ---- logging and the airbill number

TEST(AirbillLog, RecordHoldsTheAirbillAndTheNumberAdvances) {
  PrintDesk d;
  ASSERT_TRUE(d.h.run(FED_LABEL));
  auto log = d.log();
  ASSERT_EQ(log.size(), 1u);
  const LogRecord& l = log[0];
  // Log fields are character fields of fixed width, padded with blanks on the right, so the width
  // is passed along and the padding trimmed before the comparison.
  auto f = [](const char* field, int w) { return pic::rtrim(pic::get(field, w)); };
  // The record takes the number as it was before the advance. The stock increment is 3, so 41 is
  // logged and 44 is left for the next airbill, both in the file and in memory.
  EXPECT_EQ(f(l.AIRBILL, 11), "00000000041");
  EXPECT_EQ(int32_t{l.REC_NUM}, 7); // a copy: the packed field is unaligned
  EXPECT_EQ(f(l.NAME, 18), "Robin Recipient");
  EXPECT_EQ(f(l.COMPANY, 25), "Acme Widgets");
  // Not the date on the form: the expected stream is printed with a send date of 12/20/26, while
  // the log has 12/19/26.
  EXPECT_EQ(f(l.DATE, 8), "12/19/26");
  EXPECT_EQ(f(l.PAYMENT, 11), "Sender");
  EXPECT_EQ(f(l.INTERNAL_BIL, 24), "DEPT-42");
  EXPECT_EQ(f(l.SERVICE, 14), "Priority Lette");
  EXPECT_EQ(f(l.DELIVERY, 70), " Del. Wkday");
  EXPECT_EQ(pic::get(l.FORM, 15), "USA Only       ");
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000044");
  EXPECT_EQ(pic::get(d.db.CTL.AIRBILL, 11), "00000000044");

  // The next one takes the advanced number; no date when dates are off.
  set(d.db.CTL.SHOW_DATE, "No");
  d.db.fed_ctl.get(1, &d.db.CTL);
  set(d.db.CTL.SHOW_DATE, "No");
  d.db.fed_ctl.put(&d.db.CTL);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  log = d.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(pic::get(log[1].AIRBILL, 11), "00000000044");
  // With dates switched off the log field is eight blanks, not a zero date.
  EXPECT_EQ(pic::get(log[1].DATE, 8), "        ");
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000047");
}

TEST(AirbillLog, DeliveryTextsFollowTheAnswers) {
  struct Case {
    const char* form;
    const char* delivery;
    std::vector<int> keys; // the window's answers
    const char* text;
  };
  const int R = key::Right, E = key::Enter;
  // Without the window, "No" logs a weekday delivery and "Non" logs nothing. In the third row the
  // keys read No, Weekday, Yes, Yes, No, No, which logs both "Dangerous" and "CSS", although the
  // USA form marks just the dangerous goods box for that pair. The international and Canada
  // windows need four answers where the USA window needs six.
  const Case cases[] = {
      {"USA Only", "No", {}, " Del. Wkday"},
      {"USA Only", "Non", {}, ""},
      {"USA Only", "Yes", {E, E, R, E, R, E, E, E}, " Del. Wkday Dangerous CSS"},
      {"USA Only", "Yes", {E, R, E, E, E, R, E, E}, " Del. Sat. Sat P/U"},
      {"Intl. Airbill", "No", {}, " Del. Wkday"},
      {"Intl. Airbill", "Non", {}, ""},
      {"Canada Only", "No", {}, " Del. Wkday"},
      {"Canada Only", "Yes", {E, E, E, E}, " Del. Wkday"},
  };
  for (const Case& c : cases) {
    PrintDesk d;
    set(d.db.CTL.FORM, c.form);
    d.db.fed_ctl.put(&d.db.CTL);
    set(d.db.REC.DELIVERY, c.delivery);
    for (int k : c.keys)
      d.h.keys.key(k);
    ASSERT_TRUE(d.h.run(CHOOSE_LABEL)) << c.form << " " << c.delivery;
    auto log = d.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log_text(log[0]), c.text) << c.form << " " << c.delivery;
    EXPECT_EQ(pic::rtrim(pic::get(log[0].FORM, 15)), c.form);
    EXPECT_TRUE(d.h.keys.done());
  }
}

TEST(AirbillLog, NotLoggedMeansNoRecordAndNoAdvance) {
  // The setting is compared with case: "yes" and "YES" count as not logged, as do "No" and an
  // empty field. The airbill itself prints the same bytes either way.
  for (const char* log : {"No", "yes", "", "YES"}) {
    PrintDesk d;
    set(d.db.REC.LOG_AIRBILLS, log);
    ASSERT_TRUE(d.h.run(FED_LABEL));
    EXPECT_EQ(d.db.fed_log.records(), 0) << log;
    EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041") << log;
    EXPECT_EQ(d.out(), expected_stream("usa.bin")) << log;
  }
}

TEST(AirbillLog, NumberOverflowingElevenDigitsShowsStars) {
  PrintDesk d;
  set(d.db.CTL.AIRBILL, "99999999999");
  d.db.fed_ctl.put(&d.db.CTL);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  EXPECT_EQ(pic::get(d.log()[0].AIRBILL, 11), "99999999999");
  // 99999999999 + 3 needs twelve digits and the field has eleven, so the stored number becomes
  // stars. The airbill in hand is still logged with its own valid number.
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "***********");
}

// An options file of an older program may hold an increment of 0, which
// would give every logged airbill the same number: such an airbill is
// neither printed nor logged, and the stop box says why. An airbill that is
// not logged takes no number and prints as ever; so does the Express Mail
// label, which never takes one.
TEST(AirbillLog, AnIncrementOfZeroPrintsNoLoggedAirbill) {
  struct Case {
    const char* what;
    void (*proc)(App&);
    const char* form;
    const char* log;
    bool printed;
  };
  const Case cases[] = {
      {"USA airbill", CHOOSE_LABEL, "USA Only", "Yes", false},
      {"international airbill", CHOOSE_LABEL, "Intl. Airbill", "Yes", false},
      {"Canada airbill", CHOOSE_LABEL, "Canada Only", "Yes", false},
      {"an airbill not logged", CHOOSE_LABEL, "USA Only", "No", true},
      {"Express Mail label", EXP_LABEL, "USA Only", "Yes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrintDesk d;
    d.db.CTL.INCREMENT = 0;
    set(d.db.CTL.FORM, c.form);
    d.db.fed_ctl.put(&d.db.CTL);
    set(d.db.REC.LOG_AIRBILLS, c.log);
    set(d.db.REC.DELIVERY, "No");
    std::string message, detail;
    // Keys are queued just for the refused cases. In the printed ones an unexpected stop box would
    // find no key waiting, and the run would fail.
    if (!c.printed) {
      d.h.keys.probe([&](const Screen& s) {
        const std::vector<std::string> rows = notice_rows(s);
        // With no notice on the screen both texts stay empty, and the comparisons below report it.
        if (rows.empty()) return;
        message = rows[0];
        // The box breaks the detail over several rows; joining them with a blank gives back the
        // sentence, wherever the breaks fall.
        for (size_t i = 1; i < rows.size(); ++i)
          detail += (detail.empty() ? "" : " ") + rows[i];
      });
      d.h.keys.key(key::Enter);
    }
    ASSERT_TRUE(d.h.run(c.proc));
    EXPECT_TRUE(d.h.keys.done());
    EXPECT_FALSE(d.h.ended);
    EXPECT_EQ(d.out().empty(), !c.printed) << d.out().size() << " bytes printed";
    // Zero for the printed cases too: one is set not to be logged, and the Express Mail label
    // makes no log record even with logging on.
    EXPECT_EQ(d.db.fed_log.records(), 0);
    EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041");
    if (!c.printed) {
      EXPECT_EQ(message, "Ctl: AIRBILL INCREMENT IS 0");
      EXPECT_EQ(detail, "Nothing was printed. Set \"Airbill increments by\" in Edit Program Options.");
    }
  }
}

// A batch stops at the first airbill to be logged with an increment of 0:
// one notice, nothing printed, the marks kept as for an airbill no printer
// took. The one-time airbill is refused the same way and keeps its address.
TEST(AirbillLog, AnIncrementOfZeroStopsTheBatchAndTheOneTimeAirbill) {
  PrintDesk d;
  d.db.CTL.INCREMENT = 0;
  d.db.fed_ctl.put(&d.db.CTL);
  for (const char* n : {"Ann", "Bob", "Cid"}) {
    RecRecord r = stock_recipient();
    // Numbers the recipients 1, 2, 3 as they are added, so that the three don't share the number
    // of the stock recipient.
    r.REC_NUM = int32_t(d.db.fed_to.records() + 1);
    set(r.R_NAME, n);
    set(r.DELIVERY, "No");
    d.db.fed_to.add(&r);
  }
  std::vector<std::string> stops;
  // Serves both halves of the test. A probe that finds no notice adds an empty string, so a
  // missing notice shows up as a wrong entry in the list.
  auto stop_seen = [&](const Screen& s) {
    const std::vector<std::string> rows = notice_rows(s);
    stops.push_back(rows.empty() ? "" : rows[0]);
  };
  std::string marked;
  // Three F5 give the 3 marks counted further down, and Enter starts printing them.
  d.h.keys.keys({key::F(5), key::F(5), key::F(5), key::Enter});
  d.h.keys.probe(stop_seen);
  d.h.keys.key(key::Enter);
  // Reads the count of marks from row 5, column 30, seven wide, once the notice has been answered
  // and the list is back.
  d.h.keys.probe([&](const Screen& s) { marked = s.text(2 + 3, 15 + 15, 7); });
  d.h.keys.key(key::Esc);
  ASSERT_TRUE(d.h.run(FED_LIST));
  EXPECT_TRUE(d.h.keys.done());
  EXPECT_EQ(stops, (std::vector<std::string>{"Ctl: AIRBILL INCREMENT IS 0"}));
  EXPECT_EQ(marked, "      3") << "nothing printed: every mark stays";
  EXPECT_EQ(d.out(), "");
  EXPECT_EQ(d.db.fed_log.records(), 0);

  // One time: Yes to the log, no country, a name, Ctrl-Enter.
  stops.clear();
  d.h.keys.keys({key::Enter, key::Enter});
  d.h.keys.type("Dana Doe");
  d.h.keys.key(key::CtrlEnter);
  d.h.keys.probe(stop_seen);
  d.h.keys.key(key::Enter);
  std::string name;
  // Read after the notice is closed: the address form has to be on the screen again with the name
  // as typed, so the user can try again without retyping it.
  d.h.keys.probe([&](const Screen& s) { name = pic::rtrim(s.text(6, 8, 18)); });
  d.h.keys.key(key::CtrlEsc);
  ASSERT_TRUE(d.h.run(ONE_TIME_F));
  EXPECT_TRUE(d.h.keys.done());
  EXPECT_EQ(stops, (std::vector<std::string>{"Ctl: AIRBILL INCREMENT IS 0"}));
  EXPECT_EQ(name, "Dana Doe") << "the form keeps the address";
  EXPECT_EQ(d.out(), "");
  EXPECT_EQ(d.db.fed_log.records(), 0);
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041");
}

TEST(AirbillLog, LogFailureStopsWithoutAdvancing) {
  PrintDesk d;
  // Closing the log file makes adding the record fail. As the number is stored after that step, 41
  // has to stand unchanged in the file and in memory, or a number would be used up without a log
  // entry.
  d.db.fed_log.close();
  std::string message;
  d.h.keys.probe([&](const Screen& s) { message = stop_message(s); });
  d.h.keys.key(key::Enter);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  EXPECT_EQ(message, "Log: FILE NOT OPEN");
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000041");
  EXPECT_EQ(pic::get(d.db.CTL.AIRBILL, 11), "00000000041");
  EXPECT_EQ(d.out(), expected_stream("usa.bin")); // the airbill is printed all the same
}

TEST(AirbillLog, OptionsReadFailureStopsWithoutLogging) {
  PrintDesk d;
  // The read makes record 1 the current one, which is the one del removes.
  d.db.fed_ctl.get(1, &d.db.CTL);
  d.db.fed_ctl.del();
  // Memory gets good options again, so the airbill prints in full. What fails is the later read of
  // the record in the file, and that comes before the log entry: 837 bytes are out and the log is
  // empty.
  d.db.CTL = stock_options();
  std::string message;
  d.h.keys.probe([&](const Screen& s) { message = stop_message(s); });
  d.h.keys.key(key::Enter);
  ASSERT_TRUE(d.h.run(FED_LABEL));
  EXPECT_EQ(message, "Ctl: RECORD NOT FOUND");
  EXPECT_EQ(d.db.fed_log.records(), 0);
  EXPECT_EQ(d.out().size(), 837u);
}

// The log's stop box comes once the airbill is on the printer: Esc in it
// ends the program (status 1, the message for standard error) after the
// form's last bytes, its trailer and end-of-form feed, so that the next
// airbill starts at the top of its form.
TEST(AirbillLog, StopBoxEscEndsTheProgramAfterTheWholeAirbill) {
  PrintDesk d;
  d.db.fed_log.close();
  // Keys waiting while the airbill prints are read and dropped. The pause keeps the Esc apart from
  // those, so that it reaches the stop box.
  d.h.keys.pause();
  d.h.keys.key(key::Esc);
  try {
    // Called directly and not through the desk's run, so that the ProgramEnd arrives here with its
    // status and message.
    FED_LABEL(d.app);
    ADD_FAILURE() << "the program goes on";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.message, "Log: FILE NOT OPEN");
  }
  EXPECT_EQ(d.out(), expected_stream("usa.bin"));
  EXPECT_EQ(d.app.PRINT_DEVICE, "OUT");
}

// ---- Ctrl-Esc while printing

TEST(AirbillCtrlEsc, EndsAfterTheAirbillInHandWithTheFormFeed) {
  struct Case {
    const char* form;
    const char* delivery;
    int window_keys;
  };
  // The second number is how many Enters the window takes. They accept the first choice of each
  // question, which prints the same as delivery "No", so the expected files made without the
  // window serve here too.
  const Case cases[] = {{"USA Only", "No", 0}, {"USA Only", "Yes", 6}, {"Canada Only", "Yes", 4}};
  for (const Case& c : cases) {
    PrintDesk d;
    set(d.db.CTL.FORM, c.form);
    set(d.db.REC.DELIVERY, c.delivery);
    // The payment and service that canada.bin was made with in the first test.
    if (std::string(c.form) == "Canada Only") {
      set(d.db.REC.PAYMENT, "Cash");
      set(d.db.REC.SERVICES, "Standard Pak");
    }
    for (int i = 0; i < c.window_keys; ++i)
      d.h.keys.key(key::Enter);
    // Ctrl-Esc stands between two other keys to show that reading goes on after it: the "b" behind
    // it is taken as well and doesn't stay for the next screen.
    d.h.keys.keys({'a', key::CtrlEsc, 'b'}); // typed while printing
    ASSERT_TRUE(d.h.run(CHOOSE_LABEL));
    const std::string out = d.out();
    // The same airbill without the trailer: the image, then at once the page end.
    const bool usa = std::string(c.form) == "USA Only";
    const std::string whole = usa ? expected_stream("usa.bin") : "";
    if (usa) {
      // The last 5 bytes are the closing part of a full airbill. Four take their place, still with
      // two line feeds, so the paper ends up at the top of the next form: 832 + 4 = 836 bytes.
      std::string no_trailer = whole.substr(0, whole.size() - 5) + "\r\n\n\r";
      EXPECT_EQ(out, no_trailer) << c.form << " " << c.delivery;
    } else {
      // 648 is the two opening carriage returns plus the 646-byte image. This image already fills
      // its 33 lines, so the page end adds no line feed.
      EXPECT_EQ(out, expected_stream("canada.bin").substr(0, 648) + "\r\r") << c.form; // page end, no trailer
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 33) << c.form;
    EXPECT_TRUE(d.h.keys.done()) << "every waiting key is read";
    EXPECT_EQ(d.app.PRINT_DEVICE, "OUT");
    EXPECT_EQ(d.db.fed_log.records(), 1) << "the airbill in hand is logged";
  }
}

// A terminating signal while the airbill is written acts as Ctrl-Esc: the
// airbill in hand gets its end-of-form feed and its log entry, then the
// program ends with the signal's status.
TEST(AirbillCtrlEsc, ATerminatingSignalEndsTheProgramOnceTheAirbillIsWholeAndLogged) {
  // A console that throws as soon as the program looks for a key, which it does while printing.
  // 128 + 15 is the usual exit status for a program ended by signal 15, SIGTERM.
  struct Signalled : ScriptConsole {
    std::optional<int> read_key(const Screen&, int) override { throw ProgramEnd{128 + 15}; }
  };
  WorkingDir wd;
  prepare(wd.dir.str());
  StationOf<Signalled> st(wd.dir.str());
  DataFiles& db = st.app->db;
  // The recipient is put straight into REC below, so the sender, options and log files are the
  // ones opened here.
  for (KeyedFile* file : {&db.fed_from, &db.fed_ctl, &db.fed_log})
    file->open();
  db.fed_ctl.get(1, &db.CTL);
  db.REC = stock_recipient();
  st.app->SEND_DATE = day_number(2026, 12, 20);
  try {
    FED_LABEL(*st.app);
    ADD_FAILURE() << "the program goes on";
  } catch (const ProgramEnd& e) {
    // 128 + 15: the status of the signal comes through unchanged, after the form's end and the log
    // entry have been taken care of.
    EXPECT_EQ(e.status, 143);
  }
  const std::string whole = expected_stream("usa.bin");
  EXPECT_EQ(read_file(wd.dir.file("OUT")), whole.substr(0, whole.size() - 5) + "\r\n\n\r");
  EXPECT_EQ(db.fed_log.records(), 1);
}

TEST(AirbillCtrlEsc, OtherKeysAreThrownAway) {
  PrintDesk d;
  d.h.keys.type("xyz");
  ASSERT_TRUE(d.h.run(FED_LABEL));
  EXPECT_EQ(d.out(), expected_stream("usa.bin"));
  EXPECT_TRUE(d.h.keys.done());
}

// ---- devices

TEST(AirbillDevice, PlusDeviceAppendsAndIsKept) {
  PrintDesk d;
  set(d.db.CTL.DEVICE, "+OUT");
  d.db.fed_ctl.put(&d.db.CTL);
  write_file(d.h.dir.file("OUT"), "old");
  ASSERT_TRUE(d.h.run(FED_LABEL));
  ASSERT_TRUE(d.h.run(FED_LABEL));
  const std::string one = expected_stream("usa.bin");
  // 3 bytes of "old" and two airbills of 837 make 1677: neither run cleared the file.
  EXPECT_EQ(d.out().size(), 3 + 2 * one.size());
  EXPECT_TRUE(d.out().starts_with("old\r\r"));
  EXPECT_EQ(d.app.PRINT_DEVICE, "+OUT");
}

TEST(AirbillDevice, FileDeviceHoldsOnlyTheLastAirbill) {
  PrintDesk d;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(d.h.run(FED_LABEL));
  EXPECT_EQ(d.out(), expected_stream("usa.bin"));
  EXPECT_EQ(d.db.fed_log.records(), 3);
  // Replacing the file doesn't affect the numbering: three logged airbills at 3 each take 41 to
  // 50.
  EXPECT_EQ(pic::get(d.stored_options().AIRBILL, 11), "00000000050");
}

TEST(AirbillDevice, UnreachableDeviceIsToldAfterTheAirbill) {
  // Declared ahead of the desk, so it is in force while the desk is built and is taken away after
  // it.
  NoSpooler no_spooler; // and so no standard printer
  PrintDesk d;
  // A directory under the device's name can't be opened for writing, which gives the access error
  // without depending on file permissions.
  std::filesystem::create_directory(d.h.dir.path / "ADIR"); // not a writable file
  set(d.db.CTL.DEVICE, "ADIR");
  d.db.fed_ctl.put(&d.db.CTL);
  d.h.keys.type("zz"); // typed ahead while printing: thrown away, so the notice waits for the user
  EXPECT_FALSE(d.h.run(FED_LABEL)) << "the notice waits for a key";
  EXPECT_EQ(
      notice_rows(d.h.screen()),
      (std::vector<std::string>{"Printer ADIR: ACCESS DENIED - nothing was printed",
                                "Not printed, not logged: USA airbill for Robin Recipient, Acme Widgets"}));
  // The error stays readable after the notice. An airbill that didn't reach a printer is not
  // logged, unlike one whose printing succeeded and whose log then failed.
  EXPECT_EQ(d.h.pf.err.code, err::AccessDenied);
  EXPECT_EQ(d.db.fed_log.records(), 0) << "no printer took it";
}

TEST(AirbillDevice, ReachableDeviceSaysNothing) {
  PrintDesk d;
  ASSERT_TRUE(d.h.run(FED_LABEL)); // no key is needed: no box
  EXPECT_FALSE(d.h.pf.err.failed());
}

} // namespace

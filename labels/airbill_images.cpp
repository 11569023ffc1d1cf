/*
 * Holds the layouts of the three airbills and the Express Mail label, and works out the text for
 * each place on them. A layout is a table of items, each with a zero-based line, a column, a
 * width, the kind of value and, for some marks, a text to compare with. form_values asks
 * item_value for each item's text, which comes from the records or, for a check box, from
 * mark_holds. form_section turns the same table into print positions, and form_preview into screen
 * lines. Values and items are paired by index alone, so both must come from the same table in the
 * same order.
 */
#include "labels/airbill_images.h"

#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "platform/ui/stop_box.h"

#include <algorithm>
#include <cstring>

using S = Show;

// Federal Express USA airbill: 31 lines on a 33-line form.
const FormImage kUsaAirbill{31,
                            33,
                            {
                                {0, 0, 10, S::Code10Cpi},
                                {0, 11, 10, S::CodeUncomp},
                                {4, 5, 11, S::SenderAccount},
                                {4, 25, 8, S::Date},
                                {6, 5, 25, S::SenderName},
                                {6, 31, 12, S::SenderPhone},
                                {6, 46, 18, S::RecName},
                                {6, 68, 12, S::RecPhone},
                                {8, 5, 30, S::SenderCompany},
                                {8, 36, 5, S::SenderDept},
                                {8, 46, 25, S::RecCompany},
                                {8, 75, 5, S::RecDept},
                                {10, 5, 30, S::SenderStreet},
                                {10, 46, 31, S::RecStreet},
                                {12, 5, 15, S::SenderCity},
                                {12, 26, 2, S::SenderState},
                                {12, 32, 5, S::SenderZip},
                                {12, 46, 15, S::RecCity},
                                {12, 65, 2, S::RecState},
                                {12, 70, 5, S::RecZip},
                                {14, 5, 24, S::InternalBil},
                                {14, 55, 25, S::HoldStreet},
                                {15, 8, 1, S::PaymentIs, "SENDER"},
                                {15, 14, 1, S::PaymentIs, "RECIPIENT"},
                                {15, 26, 1, S::PaymentIs, "THIRD PARTY"},
                                {15, 39, 1, S::PaymentIs, "CREDIT CARD"},
                                {16, 5, 1, S::PaymentIs, "CASH"},
                                {16, 17, 20, S::PaymentLine},
                                {16, 44, 5, S::ExpireDate},
                                {16, 52, 15, S::HoldCityState},
                                {16, 70, 5, S::HoldZip},
                                {19, 22, 1, S::Hold},
                                {20, 5, 1, S::ServiceIs, "YOUR PKGING"},
                                {20, 27, 1, S::Weekday},
                                {21, 5, 1, S::ServiceIs, "PRIORITY LETTE"},
                                {21, 13, 1, S::ServiceIs, "STANDARD LETTE"},
                                {21, 32, 1, S::Saturday},
                                {22, 5, 1, S::ServiceIs, "PRIORITY PAK"},
                                {22, 13, 1, S::ServiceIs, "STANDARD PAK"},
                                {22, 22, 1, S::Dangerous},
                                {23, 5, 1, S::ServiceIs, "PRIORITY BOX"},
                                {23, 13, 1, S::ServiceIs, "STANDARD BOX"},
                                {23, 22, 1, S::SurveillanceAlone},
                                {24, 5, 1, S::ServiceIs, "PRIORITY TUBE"},
                                {24, 13, 1, S::ServiceIs, "STANDARD TUBE"},
                                {26, 5, 1, S::ServiceIs, "2-DAY FRGHT"},
                                {26, 13, 1, S::ServiceIs, "GOVT LETTER"},
                                {27, 13, 1, S::ServiceIs, "GOVT PKG"},
                                {27, 22, 1, S::SaturdayPickup},
                                {29, 5, 1, S::ServiceIs, "OVERNIGHT FRGH"},
                                {29, 13, 1, S::ServiceIs, "ECONOMY SRVC"},
                                {30, 22, 1, S::Holiday},
                            }};

// International airbill: a full 66-line page.
const FormImage kIntlAirbill{66,
                             66,
                             {
                                 {0, 0, 10, S::Code10Cpi},
                                 {0, 11, 10, S::CodeUncomp},
                                 {4, 0, 8, S::Date},
                                 {7, 0, 11, S::SenderAccount},
                                 {7, 21, 12, S::SenderPhone},
                                 {7, 41, 1, S::NoHold},
                                 {7, 50, 1, S::Hold},
                                 {9, 0, 30, S::SenderCompany},
                                 {9, 41, 25, S::RecCompany},
                                 {11, 0, 25, S::SenderName},
                                 {11, 41, 18, S::RecName},
                                 {11, 64, 12, S::RecPhone},
                                 {15, 0, 30, S::SenderStreet},
                                 {15, 41, 31, S::RecStreet},
                                 {17, 0, 19, S::SenderCity},
                                 {17, 21, 2, S::SenderState},
                                 {17, 41, 19, S::RecCity},
                                 {17, 64, 2, S::RecState},
                                 {19, 0, 7, S::SenderCountry},
                                 {19, 22, 10, S::SenderZip},
                                 {19, 41, 7, S::RecCountry},
                                 {19, 64, 10, S::RecZip},
                                 {21, 0, 24, S::InternalBil},
                                 {26, 1, 1, S::Priority},
                                 {26, 41, 1, S::Saturday},
                                 {26, 58, 1, S::SaturdayPickup},
                                 {27, 2, 1, S::Letter},
                                 {27, 10, 1, S::Pak},
                                 {27, 28, 1, S::ServiceIs, "ECONOMY SRVC"},
                                 {27, 42, 1, S::Dangerous},
                                 {32, 1, 1, S::PaymentIs, "SENDER"},
                                 {32, 17, 1, S::PaymentIs, "CASH"},
                                 {33, 2, 1, S::PaymentIs, "RECIPIENT"},
                                 {34, 1, 1, S::PaymentIs, "THIRD PARTY"},
                                 {35, 2, 1, S::PaymentIs, "CREDIT CARD"},
                                 {35, 9, 20, S::PaymentLine},
                                 {35, 31, 5, S::ExpireDate},
                             }};

// Canada airbill: a full 33-line page.
const FormImage kCanadaAirbill{33,
                               33,
                               {
                                   {0, 0, 10, S::Code10Cpi},
                                   {0, 11, 10, S::CodeUncomp},
                                   {4, 2, 8, S::Date},
                                   {6, 2, 11, S::SenderAccount},
                                   {6, 21, 12, S::SenderPhone},
                                   {6, 41, 1, S::NoHold},
                                   {6, 52, 1, S::Hold},
                                   {8, 2, 25, S::SenderName},
                                   {8, 41, 18, S::RecName},
                                   {8, 66, 12, S::RecPhone},
                                   {10, 2, 30, S::SenderCompany},
                                   {10, 41, 25, S::RecCompany},
                                   {12, 2, 30, S::SenderStreet},
                                   {12, 41, 31, S::RecStreet},
                                   {14, 2, 19, S::SenderCity},
                                   {14, 22, 2, S::SenderState},
                                   {14, 29, 10, S::SenderZip},
                                   {14, 41, 19, S::RecCity},
                                   {14, 62, 2, S::RecState},
                                   {14, 70, 10, S::RecZip},
                                   {16, 2, 24, S::InternalBil},
                                   {16, 32, 1, S::Saturday},
                                   {16, 42, 1, S::Dangerous},
                                   {17, 32, 1, S::SaturdayPickup},
                                   {18, 3, 1, S::Priority},
                                   {18, 11, 1, S::Pak},
                                   {18, 18, 1, S::Letter},
                                   {18, 40, 1, S::PaymentIs, "SENDER"},
                                   {18, 47, 1, S::PaymentIs, "RECIPIENT"},
                                   {18, 58, 1, S::PaymentIs, "THIRD PARTY"},
                                   {18, 69, 1, S::PaymentIs, "CREDIT CARD"},
                                   {20, 40, 1, S::PaymentIs, "CASH"},
                                   {20, 47, 20, S::PaymentLine},
                                   {20, 70, 5, S::ExpireDate},
                               }};

// Express Mail label: 18 lines, one label to a 25-line page.
const FormImage kExpressLabel{18,
                              25,
                              {
                                  {0, 0, 10, S::Code10Cpi},
                                  {0, 11, 10, S::CodeUncomp},
                                  {12, 16, 12, S::MailAccount},
                                  {13, 15, 26, S::MailName},
                                  {14, 11, 30, S::MailCompany},
                                  {14, 49, 18, S::RecName},
                                  {14, 68, 12, S::RecPhone},
                                  {15, 11, 30, S::MailStreet},
                                  {15, 49, 25, S::RecCompany},
                                  {16, 11, 15, S::MailCity},
                                  {16, 28, 2, S::MailState},
                                  {16, 31, 10, S::MailZip},
                                  {16, 49, 31, S::RecStreet},
                                  {17, 49, 19, S::RecCity},
                                  {17, 69, 2, S::RecState},
                                  {17, 73, 10, S::RecZip},
                              }};

// The answers a form starts from. The delivery window opens on them, and when print_airbill does
// not open it these are what prints, except that the day may be set again there. Every mark that
// stands for an extra charge therefore starts off, and a question that a form's window leaves out
// keeps its "No": the international window never asks about surveillance, for instance.
DeliveryAnswers initial_answers() {
  DeliveryAnswers a;
  pic::put(a.hold, 3, "No");
  // The window shows "Weekday" and "Saturday", but the answer is three characters wide, so the day
  // is kept as "Wee" or "Sat". mark_holds compares with exactly these spellings, capitals
  // included.
  pic::put(a.day, 3, "Wee");
  pic::put(a.dangerous, 3, "No");
  pic::put(a.surveillance, 3, "No");
  pic::put(a.sat_pickup, 3, "No");
  pic::put(a.holiday, 3, "No");
  return a;
}

namespace {

// A digit pattern of this shape gives these zeros when no digit was typed, so this text means that
// there is no account and is printed as blank.
constexpr const char* kNoAccount = "0000-0000-0";
// The same for a telephone number. The text must match the stored field character for character,
// with the blank after the area code and the hyphen, or the zeros would be printed.
constexpr const char* kNoPhone = "000 000-0000";

// Upper and lower case count as equal here, unlike in the Yes and No answers. The names to compare
// with are at most 14 characters long, some of them cut short, such as "PRIORITY LETTE" and
// "OVERNIGHT FRGH"; a name written out in full in a table would be a different text.
bool service_is(const RecRecord& r, std::string_view text) {
  return pic::says(r.SERVICES, text, pic::Case::Any);
}

// The field comes as a bare pointer, which no longer carries its array length, so the caller
// passes the width along with it. Any number other than the zeros is returned as it is stored,
// without being formatted again.
std::string phone(const char* field, int width) {
  return pic::says(field, width, kNoPhone, pic::Case::Exact) ? "" : pic::get(field, width);
}

} // namespace

// Tells whether a check box gets its X. The log entry in print_airbill's path asks the same
// function which delivery texts to add, so a change here alters both the paper and the log. `is`
// matters only to PaymentIs and ServiceIs; the other kinds decide from the answers or the service
// alone.
bool mark_holds(Show what, const FormInputs& in, const char* is) {
  const DeliveryAnswers& a = in.answers;
  switch (what) {
  // Without a text to compare with, the box stays empty; the null test must come first, before
  // `is` is used.
  case S::PaymentIs: return is && pic::says(in.rec.PAYMENT, is, pic::Case::Any);
  case S::ServiceIs: return is && service_is(in.rec, is);
  case S::Hold: return pic::says(a.hold, "Yes", pic::Case::Exact);
  // The exact opposite of Hold, so one of the two boxes is marked on every form that has both.
  // Anything but "Yes" counts as no hold, a blank answer too.
  case S::NoHold: return !pic::says(a.hold, "Yes", pic::Case::Exact);
  // Weekday and Saturday are not opposites: print_airbill may set the day to "Non", and then
  // neither box is marked and neither text is logged.
  case S::Weekday: return pic::says(a.day, "Wee", pic::Case::Exact);
  case S::Saturday: return pic::says(a.day, "Sat", pic::Case::Exact);
  case S::Dangerous: return pic::says(a.dangerous, "Yes", pic::Case::Exact);
  case S::Surveillance: return pic::says(a.surveillance, "Yes", pic::Case::Exact);
  // The USA form uses this kind for its surveillance box, while the log uses Surveillance. With
  // both dangerous goods and surveillance answered "Yes", the form gets an X only at dangerous
  // goods, but the log entry gets " Dangerous" and " CSS".
  case S::SurveillanceAlone:
    return pic::says(a.surveillance, "Yes", pic::Case::Exact) &&
           pic::says(a.dangerous, "No", pic::Case::Exact);
  case S::SaturdayPickup: return pic::says(a.sat_pickup, "Yes", pic::Case::Exact);
  case S::Holiday: return pic::says(a.holiday, "Yes", pic::Case::Exact);
  // Priority, Letter and Pak split one service over two boxes on the international and Canada
  // forms. "PRIORITY PAK" marks Priority and Pak, "STANDARD LETTE" marks Letter alone, and
  // "PRIORITY BOX" marks none of the three.
  case S::Priority: return service_is(in.rec, "PRIORITY LETTE") || service_is(in.rec, "PRIORITY PAK");
  case S::Letter: return service_is(in.rec, "PRIORITY LETTE") || service_is(in.rec, "STANDARD LETTE");
  case S::Pak: return service_is(in.rec, "PRIORITY PAK") || service_is(in.rec, "STANDARD PAK");
  // Kinds that stand for text end here as well, so a new mark without a case of its own is never
  // printed.
  default: return false;
  }
}

// The Express Mail account through its picture; an account without digits
// prints blank rather than as zeros.
std::string mail_account(const ExpRecord& e) {
  std::string a = pic::get(e.ACCOUNT);
  // This test has to come before the formatting, which fills the unused places with zeros and
  // would make an account number out of an empty field.
  if (a.find_first_of("0123456789") == std::string::npos) return "";
  // The X is a literal and the nine digits fill from the right: "123456" becomes "X000-123-456".
  // More than nine digits give twelve asterisks. Either way the result is as wide as the label's
  // 12-column item.
  return pic::pattern_format("X###-###-###", a);
}

// Gives the text of one item, not yet cut or padded to the item's width. An empty string means
// that the place stays blank; the item still counts, so the values after it keep their index.
std::string item_value(const FormItem& item, const FormInputs& in) {
  const RecRecord& r = in.rec;
  const FedRecord& f = in.fed;
  const ExpRecord& e = in.exp;
  const CtlRecord& c = in.ctl;
  // These two switches and the hold answer are compared with exact case, so anything but "Yes"
  // leaves the parts that depend on them blank.
  const bool fed_from = pic::says(c.SHOW_FED_FROM, "Yes", pic::Case::Exact);
  const bool exp_from = pic::says(c.SHOW_EXP_FROM, "Yes", pic::Case::Exact);
  const bool held = pic::says(in.answers.hold, "Yes", pic::Case::Exact);
  // The value is already fetched when one of these helpers is called; the helper only decides
  // whether it is shown. The sender switch and the Express Mail switch work independently of each
  // other.
  auto fed_only = [&](const std::string& v) { return fed_from ? v : std::string(); };
  auto exp_only = [&](const std::string& v) { return exp_from ? v : std::string(); };
  auto held_only = [&](const std::string& v) { return held ? v : std::string(); };
  switch (item.what) {
  case S::Code10Cpi: return pic::get(c.CODE_10CPI);
  case S::CodeUncomp: return pic::get(c.CODE_UNCOMP);
  // The options record only decides whether a date is shown; the date itself is the send date
  // handed in by the caller.
  case S::Date: return pic::says(c.SHOW_DATE, "Yes", pic::Case::Exact) ? pic::date_mdy(in.send_date) : "";
  case S::SenderAccount:
    // Two conditions must hold for the account to print: it is not the row of zeros, and the
    // sender is to be shown.
    return pic::says(f.ACCOUNT, kNoAccount, pic::Case::Exact) ? "" : fed_only(pic::get(f.ACCOUNT));
  // The sender's name and telephone do not depend on the switch. With SHOW_FED_FROM off they still
  // print, while the account, company, department and address stay blank.
  case S::SenderName: return pic::get(f.F_NAME);
  case S::SenderPhone: return phone(f.F_PHONE, int(sizeof f.F_PHONE));
  case S::SenderCompany: return fed_only(pic::get(f.F_COMPANY));
  case S::SenderDept: return fed_only(pic::get(f.F_DEPT));
  case S::SenderStreet: return fed_only(pic::get(f.F_STREET));
  case S::SenderCity: return fed_only(pic::get(f.F_CITY));
  case S::SenderState: return fed_only(pic::get(f.F_STATE));
  case S::SenderCountry: return fed_only(pic::get(f.F_COUNTRY));
  case S::SenderZip: return fed_only(pic::get(f.F_ZIP));
  case S::MailAccount: return exp_only(mail_account(e));
  // As on the airbills, the name prints even when the rest of the sender is switched off.
  case S::MailName: return pic::get(e.F_NAME);
  case S::MailCompany: return exp_only(pic::get(e.F_COMPANY));
  case S::MailStreet: return exp_only(pic::get(e.F_STREET));
  case S::MailCity: return exp_only(pic::get(e.F_CITY));
  case S::MailState: return exp_only(pic::get(e.F_STATE));
  case S::MailZip: return exp_only(pic::get(e.F_ZIP));
  case S::RecName: return pic::get(r.R_NAME);
  case S::RecPhone: return phone(r.R_PHONE, int(sizeof r.R_PHONE));
  case S::RecCompany: return pic::get(r.R_COMPANY);
  case S::RecDept: return pic::get(r.R_DEPT);
  case S::RecStreet: return pic::get(r.R_STREET);
  case S::RecCity: return pic::get(r.R_CITY);
  case S::RecState: return pic::get(r.R_STATE);
  case S::RecCountry: return pic::get(r.R_COUNTRY);
  case S::RecZip: return pic::get(r.R_ZIP);
  case S::InternalBil: return pic::get(r.INTERNAL_BIL);
  case S::PaymentLine: return pic::get(r.PAYMENT_LINE);
  case S::ExpireDate: return pic::get(r.EXPIRE_DATE);
  // The pick-up address prints only for a held package, even if the recipient's record has one on
  // file.
  case S::HoldStreet: return held_only(pic::get(r.H_PICK_STR));
  case S::HoldCityState: return held_only(pic::get(r.H_PICK_C_ST));
  case S::HoldZip: return held_only(pic::get(r.H_PICK_ZIP));
  // Everything without a case above is taken for a check box. A new kind of text therefore needs
  // its own case here, or it comes out blank.
  default: return mark_holds(item.what, in, item.is) ? "X" : "";
  }
}

#undef FIELD
#undef IS

// Adds exactly one value per item, empty ones included, since report printing and form_preview
// have nothing but the index to match them by.
std::vector<std::string> form_values(const FormImage& image, const FormInputs& in) {
  std::vector<std::string> v;
  v.reserve(image.items.size());
  for (const FormItem& it : image.items) {
    // Printer codes are passed on just as the options record holds them, because they are commands
    // to the printer. Data from the records goes through printable_data first.
    const bool codes = it.what == Show::Code10Cpi || it.what == Show::CodeUncomp;
    v.push_back(codes ? item_value(it, in) : printable_data(item_value(it, in)));
  }
  return v;
}

// Carries positions only, so one section fits any set of values made from the same image. The
// section's height is the number of lines the form fills, not the page length, which print_airbill
// gives to the report separately: 31 and 33 for the USA form.
ReportSection form_section(const FormImage& image) {
  ReportSection s{image.lines, {}};
  s.items.reserve(image.items.size());
  for (const FormItem& it : image.items)
    s.items.push_back({it.line, it.col, it.width});
  return s;
}

// Draws the form as plain text for the console. Each item's line must be below the larger of the
// image's two heights, as it is in all the tables here, because it is used as an index without a
// test.
std::vector<std::string> form_preview(const FormImage& image, const std::vector<std::string>& values) {
  // Taking the larger height shows the whole page, with the empty lines below the form: 25 lines
  // for the Express Mail label, though its items end on the eighteenth.
  std::vector<std::string> lines(size_t(std::max(image.lines, image.page_length)));
  for (size_t i = 0; i < image.items.size(); ++i) {
    const FormItem& it = image.items[i];
    // Printer codes have no place on the screen, but their values still take up an index; that is
    // why the loop counts items instead of drawn values. No other item shares their line, so the
    // first preview line is blank.
    if (it.what == Show::Code10Cpi || it.what == Show::CodeUncomp) continue;
    std::string& line = lines[size_t(it.line)];
    // If there are fewer values than items, the remaining places are drawn as blanks.
    const std::string value =
        i < values.size() ? pic::fixed(values[i], it.width) : std::string(size_t(it.width), ' ');
    if (line.size() < size_t(it.col + it.width)) line.resize(size_t(it.col + it.width), ' ');
    line.replace(size_t(it.col), size_t(it.width), value);
  }
  // Trailing blanks are cut only after all items are placed, whatever order a table lists them in.
  for (std::string& line : lines)
    line = pic::rtrim(line);
  return lines;
}

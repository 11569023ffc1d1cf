// The printed images of the airbills and the Express Mail label, as declared
// tables of items (line, column, width, what the item shows), and the one
// function that fills any of them from the record buffers and the delivery
// answers. Also the few printing steps the airbill and label printers share.
#pragma once
#include "core/print_steps.h"
#include "data/records.h"
#include "platform/platform.h"
#include "platform/print/report.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What an item of a printed form shows.
enum class Show : uint8_t {
  Code10Cpi,  // CTL:CODE_10CPI, raw printer bytes
  CodeUncomp, // CTL:CODE_UNCOMP
  Date,       // SEND_DATE as mm/dd/yy when CTL:SHOW_DATE = "Yes"
  // The Federal Express sender (FED). Name always; phone unless "000 000-0000";
  // the rest only when CTL:SHOW_FED_FROM = "Yes" (account not "0000-0000-0").
  SenderAccount,
  SenderName,
  SenderPhone,
  SenderCompany,
  SenderDept,
  SenderStreet,
  SenderCity,
  SenderState,
  SenderCountry,
  SenderZip,
  // The Express Mail sender (EXP). Name always; the rest only when
  // CTL:SHOW_EXP_FROM = "Yes".
  MailAccount,
  MailName,
  MailCompany,
  MailStreet,
  MailCity,
  MailState,
  MailZip,
  // The recipient (REC).
  RecName,
  RecPhone, // blank when "000 000-0000"
  RecCompany,
  RecDept,
  RecStreet,
  RecCity,
  RecState,
  RecCountry,
  RecZip,
  InternalBil,
  PaymentLine,
  ExpireDate,
  HoldStreet, // the hold-for-pickup address, only when held
  HoldCityState,
  HoldZip,
  // Marks: "X" when the condition holds, else a blank.
  PaymentIs,         // capitalised REC:PAYMENT equals the item's text
  ServiceIs,         // capitalised REC:SERVICES equals the item's text
  Hold,              // hold = "Yes"
  NoHold,            // hold other than "Yes"
  Weekday,           // delivery day = "Wee"
  Saturday,          // delivery day = "Sat"
  Dangerous,         // dangerous goods = "Yes"
  Surveillance,      // constant surveillance = "Yes"
  SurveillanceAlone, // constant surveillance = "Yes" and dangerous goods = "No"
  SaturdayPickup,    // Saturday pick-up = "Yes"
  Holiday,           // holiday delivery = "Yes"
  Priority,          // a Priority letter or pak
  Letter,            // a Priority or Standard letter
  Pak,               // a Priority or Standard pak
};

struct FormItem {
  int line, col, width;
  Show what;
  const char* is = nullptr; // PaymentIs, ServiceIs: the capitalised text compared
};

struct FormImage {
  int lines;       // lines the image advances
  int page_length; // the report's page length for this form
  std::vector<FormItem> items;
};

extern const FormImage kUsaAirbill;    // 31 lines on a 33-line form
extern const FormImage kIntlAirbill;   // 66 lines
extern const FormImage kCanadaAirbill; // 33 lines
extern const FormImage kExpressLabel;  // 18 lines on a 25-line page

// The delivery answers of one airbill, each the first three characters of the
// chosen text ("No", "Yes"; "Wee", "Sat", "Non").
struct DeliveryAnswers {
  char hold[3];
  char day[3];
  char dangerous[3];
  char surveillance[3];
  char sat_pickup[3];
  char holiday[3];
};
// hold "No", day "Wee", the rest "No".
DeliveryAnswers initial_answers();

// Everything an item can show.
struct FormInputs {
  const RecRecord& rec;
  const FedRecord& fed;
  const ExpRecord& exp;
  const CtlRecord& ctl;
  int32_t send_date;
  const DeliveryAnswers& answers;
};

// Whether a mark's condition holds (false for items that are not marks).
bool mark_holds(Show what, const FormInputs& in, const char* is = nullptr);
// The text of one item (cut to its width by the report).
std::string item_value(const FormItem& item, const FormInputs& in);
// The values of every item, in table order, for form_section(): the printer
// codes as they stand, everything else through printable_data().
std::vector<std::string> form_values(const FormImage& image, const FormInputs& in);
// The report section of an image: one value slot per item.
ReportSection form_section(const FormImage& image);
// The image as it lands on the form, for the screen, from form_values(): one
// text line per line of the form (its page length, or the image's lines when
// they are more), each item in its place, the printer codes left out as
// blanks, trailing blanks dropped.
std::vector<std::string> form_preview(const FormImage& image, const std::vector<std::string>& values);

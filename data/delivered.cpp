#include "data/delivered.h"

#include "data/files.h"
#include "platform/print/code_text.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"

#include <array>

namespace {
// Code texts of slots 1..9: 1 = 10 cpi, 2 = 12 cpi, 3 = condensed on,
// 4 = bold on, 5 = bold off, 6 = reset, 7 = 1/6 inch line spacing,
// 8 = condensed off (uncompressed), 9 = print quality.
//
// Slots 1 and 8 go before every form. Accented letters are code page 437
// bytes, some in 128-159, which the Epson and IBM printers take as control
// codes in their default character sets; so slot 8 also selects the PC
// character table there (Epson ESC t 1, written "27,t1," to fit the ten
// characters of a slot; IBM ESC 6, character set 2). The Okidata's native
// mode documents no such switch, and the generic printer gets no codes.
using Codes = std::array<const char*, 9>;
constexpr Codes kEpson9Pin{"27,80,", "27,77,", "15,",       "27,69,",   "27,70,",
                           "27,64,", "27,50,", "18,27,t1,", "27,120,0,"};
constexpr Codes kEpson24Pin{"27,80,", "27,77,", "15,",       "27,69,",   "27,70,",
                            "27,64,", "27,50,", "18,27,t1,", "27,120,1,"};
// ESC P is no pitch code here: DC2 gives 10 cpi. ESC A 12 (12/72 inch)
// and ESC 2 do not fit one slot; ESC 2 alone starts the spacing ESC A set,
// 12/72 inch from power-on.
constexpr Codes kProprinter{"18,", "27,58,", "15,",       "27,69,",  "27,70,",
                            "",    "27,50,", "18,27,54,", "27,73,2,"};
constexpr Codes kMicroline{"30,", "28,", "29,", "", "", "", "27,54,", "30,", "27,49,"};
constexpr Codes kNoCodes{"", "", "", "", "", "", "", "", ""};

struct PrinterDef {
  int number;
  const char* name;
  const Codes& codes;
};
constexpr PrinterDef kPrinters[] = {
    {1, "Epson ESC/P 9-pin (FX, LX)", kEpson9Pin},
    {2, "Epson ESC/P 24-pin (LQ)", kEpson24Pin},
    {3, "IBM Proprinter", kProprinter},
    {4, "Okidata Microline (native)", kMicroline},
    // The Microline's emulations take the codes of the printers they copy,
    // the switch to the PC character set included.
    {5, "Okidata Microline (Epson mode)", kEpson24Pin},
    {6, "Okidata Microline (IBM mode)", kProprinter},
    {7, "Generic text printer", kNoCodes},
};
} // namespace

CtlRecord delivered_options(int32_t today) {
  CtlRecord c;
  blank(c);
  pic::put(c.CODE_10CPI, 10, decode_code_text(kPrinters[0].codes[0]));
  pic::put(c.CODE_UNCOMP, 10, decode_code_text(kPrinters[0].codes[7]));
  pic::put(c.LABEL_DATE, 8, pic::date_mdy(today));
  pic::put(c.SHOW_DATE, 3, "Yes");
  pic::put(c.SHOW_FED_FROM, 3, "Yes");
  pic::put(c.SHOW_EXP_FROM, 3, "Yes");
  pic::put(c.SORT_BY, 7, "Name");
  pic::put(c.DEVICE, 4, "LPT1");
  pic::put(c.SAVE_ONE_TIME, 3, "No");
  pic::put(c.AIRBILL, 11, "00000000001");
  c.INCREMENT = 1;
  pic::put(c.FORM, 13, "USA Only");
  return c;
}

std::vector<PriRecord> delivered_printers() {
  std::vector<PriRecord> out;
  for (const PrinterDef& d : kPrinters) {
    PriRecord r;
    blank(r);
    r.NUMBER = int16_t(d.number);
    pic::put(r.NAME, 30, d.name);
    for (size_t i = 0; i < d.codes.size(); ++i)
      pic::put(r.CODES[i], 10, d.codes[i]);
    out.push_back(r);
  }
  return out;
}

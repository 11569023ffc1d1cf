// The rules of a recipient record, one set for the recipient form and for
// every other way a recipient comes in: what each field of the recipient
// screen takes, and the checks run when a field is completed.
#pragma once
#include "data/records.h"
#include "platform/ui/engine.h"

#include <string>
#include <vector>

// A data field of the recipient form, as its screen table declares it.
struct RecipientField {
  VarRef var;
  unsigned flags;                   // editing attributes: kUpper, kLeft, ...
  int id;                           // recp::Field for a field with a check, else 0
  std::vector<std::string> choices; // a choice field's texts, in order; empty for an entry field
};

// The data fields of the recipient form, in field order.
const std::vector<RecipientField>& recipient_fields();

// The value a choice field stores for `text`: the choice whose text, or whose
// text cut to the field's width, `text` is (capitals or not), stored cut to
// the width. Empty when `text` names none of the choices.
std::string choice_value(const RecipientField& f, std::string_view text);

enum class FieldCheck {
  Ok,
  Reformatted,        // the field was rewritten (a USA phone or ZIP)
  TooManyDigits,      // rewritten too, as asterisks: more digits than the pattern holds
  PhoneDigits,        // a USA phone whose digits are neither 7 nor 10: left as it is
  NeedsNameOrCompany, // the name and the company are both blank
};
// The check of the recipient screen's field `id` (recp::Field) on the record,
// as the field is completed: with the country "USA" the phone and the ZIP
// put into their patterns, a phone that cannot be right refused; a name or
// a company required.
FieldCheck check_recipient_field(RecRecord& r, int id);

/*
 * Takes the list of recipient fields from the form's own screen table, so that a changed width,
 * flag or choice text applies to both. The checks work on the record buffer alone and report a
 * result; drawing and refusing are left to recipient_check. A phone or ZIP check may rewrite the
 * record, so callers must expect changed data.
 */
#include "forms/recipient_rules.h"

#include "forms/address.h"
#include "forms/recipient_screen.h"
#include "platform/text/field.h"

const std::vector<RecipientField>& recipient_fields() {
  static const std::vector<RecipientField> fields = [] {
    std::vector<RecipientField> v;
    for (const Item& it : recipient_form_screen().items) {
      // Leaves out texts, lines and the stops, which are entries without a variable.
      if ((it.kind != ItemKind::Entry && it.kind != ItemKind::Choice) || it.var.type == VarType::None)
        continue;
      RecipientField f{it.var, it.flags, it.id, {}};
      for (const ChoiceText& c : it.choices)
        f.choices.push_back(c.text);
      v.push_back(std::move(f));
    }
    return v;
  }();
  return fields;
}

std::string choice_value(const RecipientField& f, std::string_view text) {
  const std::string want = pic::upper(text);
  for (const std::string& c : f.choices) {
    const std::string stored = pic::fixed(c, f.var.width);
    // With a width of 12, "Priority Letter" would be stored as "Priority Let", and either spelling
    // finds it.
    if (want == pic::upper(c) || want == pic::upper(pic::rtrim(stored))) return stored;
  }
  return {};
}

namespace {
FieldCheck reformatted(bool rewritten, const char* field, int width) {
  if (!rewritten) return FieldCheck::Ok;
  // A field made up entirely of asterisks is how the rewrite reports an overflow.
  return pic::get(field, width) == std::string(size_t(width), '*') ? FieldCheck::TooManyDigits
                                                                   : FieldCheck::Reformatted;
}
} // namespace

FieldCheck check_recipient_field(RecRecord& r, int id) {
  switch (id) {
  case recp::kPhone:
    switch (reformat_phone(r.R_PHONE, sizeof r.R_PHONE, r.R_COUNTRY, sizeof r.R_COUNTRY)) {
    case Reformat::Kept: return FieldCheck::Ok;
    case Reformat::Rewritten: return FieldCheck::Reformatted;
    case Reformat::Refused: return FieldCheck::PhoneDigits;
    }
    return FieldCheck::Ok;
  case recp::kCompany:
    if (pic::trim(pic::get(r.R_COMPANY)).empty() && pic::trim(pic::get(r.R_NAME)).empty())
      return FieldCheck::NeedsNameOrCompany;
    return FieldCheck::Ok;
  case recp::kZip:
    // The ZIP is passed by pointer, so reformatted reads it after the rewrite.
    return reformatted(reformat_zip(r.R_ZIP, sizeof r.R_ZIP, r.R_COUNTRY, sizeof r.R_COUNTRY), r.R_ZIP,
                       sizeof r.R_ZIP);
  default: return FieldCheck::Ok;
  }
}

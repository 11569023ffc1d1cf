// The recipient screen: the whole-screen frame with the address, pickup,
// billing and services blocks that the recipient form and the one-time
// Federal Express form share; each gives its own top section and key line.
#pragma once
#include "platform/ui/engine.h"

#include <vector>

struct FormRun;

namespace recp {
// The fields of the recipient screen that its checks refer to.
enum Field : int { kName = 101, kPhone, kCompany, kDept, kPickStreet, kStreet, kZip, kPickCityState };
constexpr int kWin = 0x0B, kFrame = 0x0E, kTitle = 0x0A, kMsg = 0x0C, kKeys = 0x0D, kField = 0x0F;
} // namespace recp

// What differs between the screens built on the recipient frame.
struct RecipientLook {
  const char* help;
  int joint_col;                // the top section's vertical line (rows 1 to 4)
  std::vector<Item> top;        // texts and display fields of rows 2 and 3
  int first_stop_col;           // the first stop, on row 3
  int log_col, yes_col, no_col; // the log choice and its two texts, on row 3
  unsigned log_flags;           // the log choice's attributes (kRev)
  const char* phone_prompt;
  int phone_prompt_col;   // on row 6
  int pickup_zip_col;     // the pickup ZIP field, on row 9
  std::vector<Item> keys; // the key line, row 24
};

ScreenDecl recipient_screen(const RecipientLook& look);
// The screen of the recipient form.
const ScreenDecl& recipient_form_screen();

// The field checks and jumps of the recipient screen (the record is the
// form's record buffer, a RecRecord): the checks of recipient_rules.h, and
// the address block filled before the pickup block.
void recipient_check(FormRun& f, int field);

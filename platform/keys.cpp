/*
 * Turns a key code into text for messages and test output. Codes with a fixed label are looked up
 * in a table first; letter and function keys are then worked out from their distance to the start
 * of their range. Printable characters come out in quotes, and a code that fits nowhere still gets
 * a text with its number.
 */
#include "platform/keys.h"

namespace key {
namespace {
struct Named {
  int code;
  const char* name;
};
constexpr Named kNamed[] = {
    {Esc, "Esc"},
    {Enter, "Enter"},
    {Backspace, "Backspace"},
    {Tab, "Tab"},
    {Home, "Home"},
    {Up, "Up"},
    {PgUp, "PgUp"},
    {Left, "Left"},
    {Right, "Right"},
    {End, "End"},
    {Down, "Down"},
    {PgDn, "PgDn"},
    {Ins, "Ins"},
    {Del, "Del"},
    {ShiftEsc, "Shift-Esc"},
    {ShiftTab, "Shift-Tab"},
    {CtrlEsc, "Ctrl-Esc"},
    {CtrlEnter, "Ctrl-Enter"},
    {CtrlHome, "Ctrl-Home"},
    {CtrlPgUp, "Ctrl-PgUp"},
    {CtrlLeft, "Ctrl-Left"},
    {CtrlRight, "Ctrl-Right"},
    {CtrlEnd, "Ctrl-End"},
    {CtrlPgDn, "Ctrl-PgDn"},
    {Paste, "Paste"},
    {PasteStart, "Paste start"},
    {PasteEnd, "Paste end"},
};
} // namespace

std::string name(int k) {
  for (const auto& n : kNamed)
    if (n.code == k) return n.name;
  if (k >= ctrl('A') && k <= ctrl('Z')) return std::string("Ctrl-") + char('A' + k - ctrl('A'));
  if (k >= alt('A') && k <= alt('Z')) return std::string("Alt-") + char('A' + k - alt('A'));
  // The bases here repeat those of F, CtrlF, AltF and ShiftF, so they must change together: 2053
  // gives "F5".
  if (k > 2048 && k <= 2060) return "F" + std::to_string(k - 2048);
  if (k > 2560 && k <= 2572) return "Ctrl-F" + std::to_string(k - 2560);
  if (k > 3072 && k <= 3084) return "Alt-F" + std::to_string(k - 3072);
  if (k > 3584 && k <= 3596) return "Shift-F" + std::to_string(k - 3584);
  if (is_printable(k)) return std::string("'") + char(k) + "'";
  return "key " + std::to_string(k);
}
} // namespace key

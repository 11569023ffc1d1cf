// The program's keys. A plain character key has its character code (1..255);
// every other key has a code of its own. Everything known about a key — its
// code, its name, the PC scan code the keystroke feeder uses, the bytes a
// terminal sends for it and the keys that stand in for it where a terminal
// cannot send it — stands in one table: the rows below for the keys with a
// name of their own, and the families (F1..F12 with their Shift, Ctrl and Alt
// forms, Ctrl-A..Z, Alt-A..Z) expanded from formulas in keys.cpp. The key
// decoder, the keystroke feeder, the README, the manual page and the main
// menu's help all follow this table; tests hold them to it.
#pragma once
#include <span>
#include <string>
#include <vector>

// X(id, code, name, scan, sent, fallback, fallback bytes, second fallback, its bytes)
//   scan: the PC scan code of the key as an extended keystroke (0: none)
//   sent: what a terminal sends (after the program asked for extended keys)
// A paste: the decoder marks its start and end around the pasted characters;
// the keyboard hands the whole paste over as one Paste key (its text from
// Keyboard::paste_text()).
#define TAGO_NAMED_KEYS(X)                                                                                   \
  X(Esc, 256, "Esc", 0, "\x1b", "", "", "", "")                                                              \
  X(Enter, 257, "Enter", 0, "\r", "", "", "", "")                                                            \
  X(Backspace, 258, "Backspace", 0, "\x7f", "", "", "", "")                                                  \
  X(Tab, 259, "Tab", 0, "\t", "", "", "", "")                                                                \
  X(ShiftTab, 276, "Shift-Tab", 15, "\x1b[Z", "", "", "", "")                                                \
  X(Ins, 271, "Ins", 82, "\x1b[2~", "", "", "", "")                                                          \
  X(Del, 272, "Del", 83, "\x1b[3~", "", "", "", "")                                                          \
  X(Home, 261, "Home", 71, "\x1b[1~", "", "", "", "")                                                        \
  X(End, 268, "End", 79, "\x1b[4~", "", "", "", "")                                                          \
  X(PgUp, 263, "PgUp", 73, "\x1b[5~", "", "", "", "")                                                        \
  X(PgDn, 270, "PgDn", 81, "\x1b[6~", "", "", "", "")                                                        \
  X(Up, 262, "Up", 72, "\x1b[A", "", "", "", "")                                                             \
  X(Down, 269, "Down", 80, "\x1b[B", "", "", "", "")                                                         \
  X(Left, 265, "Left", 75, "\x1b[D", "", "", "", "")                                                         \
  X(Right, 266, "Right", 77, "\x1b[C", "", "", "", "")                                                       \
  X(CtrlEnter, 280, "Ctrl-Enter", 0, "\x1b[13;5u", "Ctrl-J", "\n", "Alt-Enter", "\x1b\r")                    \
  X(CtrlEsc, 279, "Ctrl-Esc", 0, "\x1b[27;5u", "Ctrl-]", "\x1d", "", "")                                     \
  X(ShiftEsc, 273, "Shift-Esc", 0, "\x1b[27;2u", "Ctrl-\\", "\x1c", "", "")                                  \
  X(CtrlLeft, 285, "Ctrl-Left", 115, "\x1b[1;5D", "Alt-Left", "\x1b[1;3D", "", "")                           \
  X(CtrlRight, 286, "Ctrl-Right", 116, "\x1b[1;5C", "Alt-Right", "\x1b[1;3C", "", "")                        \
  X(CtrlHome, 283, "Ctrl-Home", 119, "\x1b[1;5H", "Alt-Home", "\x1b[1;3H", "", "")                           \
  X(CtrlEnd, 287, "Ctrl-End", 117, "\x1b[1;5F", "Alt-End", "\x1b[1;3F", "", "")                              \
  X(CtrlPgUp, 284, "Ctrl-PgUp", 132, "\x1b[5;5~", "Alt-PgUp", "\x1b[5;3~", "", "")                           \
  X(CtrlPgDn, 288, "Ctrl-PgDn", 118, "\x1b[6;5~", "Alt-PgDn", "\x1b[6;3~", "", "")                           \
  X(Paste, 4096, "Paste", 0, "", "", "", "", "")                                                             \
  X(PasteStart, 4097, "Paste start", 0, "\x1b[200~", "", "", "", "")                                         \
  X(PasteEnd, 4098, "Paste end", 0, "\x1b[201~", "", "", "", "")

namespace key {
#define TAGO_KEY_CONSTANT(id, code, ...) constexpr int id = code;
TAGO_NAMED_KEYS(TAGO_KEY_CONSTANT)
#undef TAGO_KEY_CONSTANT

constexpr int ctrl(char letter) { return 577 + (letter - 'A'); } // Ctrl-A..Ctrl-Z
constexpr int alt(char letter) { return 1089 + (letter - 'A'); } // Alt-A..Alt-Z
constexpr int F(int n) { return 2048 + n; }                      // F1..F12
constexpr int CtrlF(int n) { return 2560 + n; }
constexpr int AltF(int n) { return 3072 + n; }
constexpr int ShiftF(int n) { return 3584 + n; }

constexpr bool is_char(int k) { return k > 0 && k < 256; }

// The mouse, where the terminal reports it: a press of the left button (a
// click), a second press soon after at the same place (a double click), the
// wheel turned up or down, each at a row and column (of the terminal as the
// key decoder gives them, of the screen once the console has placed them).
// An event travels as a code of its own in the mouse range; the screen
// engine turns it into the keys its screen already handles, so no
// procedure ever sees one.
enum class Mouse { Click = 1, DoubleClick, WheelUp, WheelDown };
struct MouseEvent {
  Mouse what;
  int row, col;
};
constexpr int kMouseBase = 1 << 24;
constexpr int kMouseMaxPlace = 1023; // rows and columns beyond are taken as this
constexpr int mouse(Mouse what, int row, int col) {
  auto place = [](int n) { return n < 1 ? 1 : n > kMouseMaxPlace ? kMouseMaxPlace : n; };
  return kMouseBase | int(what) << 20 | place(row) << 10 | place(col);
}
constexpr bool is_mouse(int k) { return k >= kMouseBase && k < 2 * kMouseBase; }
constexpr MouseEvent mouse_event(int k) { return {Mouse((k >> 20) & 15), (k >> 10) & 1023, k & 1023}; }
constexpr bool is_printable(int k) { return k >= 32 && k <= 254 && k != 127; }

// A key that stands in for another where a terminal cannot send it.
struct Fallback {
  std::string name;  // "Ctrl-J"
  std::string bytes; // what a terminal sends for it
};

// One row of the key table.
struct Def {
  int code;
  std::string name;
  int scan;                        // PC scan code as an extended keystroke; 0: none
  std::string sent;                // what a terminal sends for the key
  std::vector<Fallback> fallbacks; // keys that stand in for it
  int arrives_as = 0;              // a key no terminal tells from another: that other key
};

// Every key the program knows, in the table's order.
std::span<const Def> table();
// The row of a key; null for a plain character or an unknown code.
const Def* def(int k);
// A readable name ("Ctrl-Enter", "F5", "'a'") for messages and test output.
std::string name(int k);
} // namespace key

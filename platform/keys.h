// The program's key codes. A plain character key has its character code
// (1..255); everything else is one of the codes below.
#pragma once
#include <string>

namespace key {
constexpr int Esc = 256;
constexpr int Enter = 257;
constexpr int Backspace = 258;
constexpr int Tab = 259;
constexpr int Home = 261;
constexpr int Up = 262;
constexpr int PgUp = 263;
constexpr int Left = 265;
constexpr int Right = 266;
constexpr int End = 268;
constexpr int Down = 269;
constexpr int PgDn = 270;
constexpr int Ins = 271;
constexpr int Del = 272;
constexpr int ShiftEsc = 273;
constexpr int ShiftTab = 276;
constexpr int CtrlEsc = 279;
constexpr int CtrlEnter = 280;
constexpr int CtrlHome = 283;
constexpr int CtrlPgUp = 284;
constexpr int CtrlLeft = 285;
constexpr int CtrlRight = 286;
constexpr int CtrlEnd = 287;
constexpr int CtrlPgDn = 288;
// A paste: the decoder marks its start and end around the pasted characters;
// the keyboard hands the whole paste over as one Paste key (its text from
// Keyboard::paste_text()).
constexpr int Paste = 4096;
constexpr int PasteStart = 4097;
constexpr int PasteEnd = 4098;

constexpr int ctrl(char letter) { return 577 + (letter - 'A'); } // Ctrl-A..Ctrl-Z
constexpr int alt(char letter) { return 1089 + (letter - 'A'); } // Alt-A..Alt-Z
constexpr int F(int n) { return 2048 + n; }                      // F1..F12
constexpr int CtrlF(int n) { return 2560 + n; }
constexpr int AltF(int n) { return 3072 + n; }
constexpr int ShiftF(int n) { return 3584 + n; }

constexpr bool is_char(int k) { return k > 0 && k < 256; }
constexpr bool is_printable(int k) { return k >= 32 && k <= 254 && k != 127; }

// A readable name ("Ctrl-Enter", "F5", "'a'") for messages and test output.
std::string name(int k);
} // namespace key

#include "platform/screen/keys.h"

#include <map>

namespace key {
namespace {
const std::string kEsc = "\x1b";

Def named(int code, const char* name, int scan, const char* sent, const char* fb1, const char* fb1_bytes,
          const char* fb2, const char* fb2_bytes) {
  Def d{code, name, scan, sent, {}, 0};
  if (*fb1) d.fallbacks.push_back({fb1, fb1_bytes});
  if (*fb2) d.fallbacks.push_back({fb2, fb2_bytes});
  return d;
}

// The function keys: F1-F4 as SS3 P..S (with a modifier CSI 1;m P..S),
// F5-F12 as CSI n ~ (CSI n;m ~). Modifier parameter m: 2 Shift, 3 Alt, 5 Ctrl.
std::string function_key_bytes(int n, int m) {
  static constexpr int kTilde[] = {0, 0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24};
  const std::string mod = m ? ";" + std::to_string(m) : "";
  if (n <= 4) return m ? kEsc + "[1" + mod + char('P' + n - 1) : kEsc + "O" + char('P' + n - 1);
  return kEsc + "[" + std::to_string(kTilde[n]) + mod + "~";
}

// PC scan codes of the function keys: F1-F10, then F11 and F12.
int function_key_scan(int first, int n, int f11) { return n <= 10 ? first + n - 1 : f11 + n - 11; }

// PC scan codes of the letter keys, A to Z (Alt-letter keystrokes).
constexpr int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

std::vector<Def> build() {
  std::vector<Def> t = {
#define TAGO_KEY_ROW(id, code, name, scan, sent, fb1, fb1b, fb2, fb2b)                                       \
  named(code, name, scan, sent, fb1, fb1b, fb2, fb2b),
      TAGO_NAMED_KEYS(TAGO_KEY_ROW)
#undef TAGO_KEY_ROW
  };
  // The function keys and their Shift, Ctrl and Alt forms: the PC scan codes
  // of F1 and of F11, and the modifier parameter of the bytes.
  struct Family {
    int (*code)(int);
    const char* name;
    int scan, f11_scan, mod;
  };
  constexpr Family kFamilies[] = {{F, "F", 59, 133, 0},
                                  {ShiftF, "Shift-F", 84, 135, 2},
                                  {CtrlF, "Ctrl-F", 94, 137, 5},
                                  {AltF, "Alt-F", 104, 139, 3}};
  for (const Family& f : kFamilies)
    for (int n = 1; n <= 12; ++n) {
      Def d{f.code(n),
            f.name + std::to_string(n),
            function_key_scan(f.scan, n, f.f11_scan),
            function_key_bytes(n, f.mod),
            {},
            0};
      // Alt-1 .. Alt-9, Alt-0 stand in for F1-F10 that a desktop keeps.
      if (f.code == F && n <= 10)
        d.fallbacks.push_back({"Alt-" + std::to_string(n % 10), kEsc + char('0' + n % 10)});
      if (f.code == ShiftF && n == 5) d.fallbacks.push_back({"Ctrl-^", "\x1e"});
      t.push_back(d);
    }
  for (char c = 'A'; c <= 'Z'; ++c) {
    // Four Ctrl-letters are bytes that other keys send.
    const int same = c == 'H' ? Backspace : c == 'I' ? Tab : c == 'J' ? CtrlEnter : c == 'M' ? Enter : 0;
    t.push_back({ctrl(c), std::string("Ctrl-") + c, 0, std::string(1, char(c - 'A' + 1)), {}, same});
  }
  for (char c = 'A'; c <= 'Z'; ++c)
    t.push_back({alt(c), std::string("Alt-") + c, kLetterScan[c - 'A'], kEsc + char(c - 'A' + 'a'), {}, 0});
  return t;
}

const std::vector<Def>& rows() {
  static const std::vector<Def> t = build();
  return t;
}
} // namespace

std::span<const Def> table() { return rows(); }

const Def* def(int k) {
  static const std::map<int, const Def*> by_code = [] {
    std::map<int, const Def*> m;
    for (const Def& d : rows())
      m[d.code] = &d;
    return m;
  }();
  auto it = by_code.find(k);
  return it == by_code.end() ? nullptr : it->second;
}

std::string name(int k) {
  if (const Def* d = def(k)) return d->name;
  if (is_mouse(k)) {
    static const char* const kWhat[] = {"", "Click", "Double click", "Wheel up", "Wheel down"};
    const MouseEvent e = mouse_event(k);
    const int what = int(e.what);
    return std::string(what >= 1 && what <= 4 ? kWhat[what] : "Mouse") + " at " + std::to_string(e.row) +
           "," + std::to_string(e.col);
  }
  if (is_printable(k)) return std::string("'") + char(k) + "'";
  return "key " + std::to_string(k);
}
} // namespace key

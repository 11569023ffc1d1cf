#include "platform/terminal/key_decoder.h"

#include "platform/screen/keys.h"
#include "platform/text/cp437.h"

#include <array>
#include <cstdlib>
#include <map>
#include <string_view>

namespace {
constexpr uint8_t ESC = 0x1B;

// The key that a few bytes standing alone are (0 = not a key), by the key
// table: a fallback first (Ctrl-J stands in for Ctrl-Enter), else the key
// that sends them (a Ctrl-letter, Backspace, Tab, Enter, Esc, an
// Alt-letter); a key that no terminal tells from another is that other key.
int key_of_bytes(std::string_view bytes) {
  static const std::map<std::string, int, std::less<>> keys = [] {
    std::map<std::string, int, std::less<>> m;
    for (const key::Def& d : key::table())
      for (const key::Fallback& f : d.fallbacks)
        m.emplace(f.bytes, d.code);
    for (const key::Def& d : key::table())
      if (!d.sent.empty()) m.emplace(d.sent, d.arrives_as ? d.arrives_as : d.code);
    return m;
  }();
  auto it = keys.find(bytes);
  return it == keys.end() ? 0 : it->second;
}

// A byte outside any sequence: the control characters.
int control_key(uint8_t b) { return key_of_bytes(std::string_view(reinterpret_cast<const char*>(&b), 1)); }

// Esc and one byte.
int esc_key(uint8_t b) {
  const char bytes[2] = {char(ESC), char(b >= 'A' && b <= 'Z' ? b + 32 : b)}; // Alt-Shift-x is Alt-x
  return key_of_bytes(std::string_view(bytes, 2));
}

constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

// The modifier bits of a parameter: value - 1, Caps Lock and Num Lock ignored.
int mods_of(int param) { return param <= 1 ? 0 : (param - 1) & ~(64 | 128); }

// Keys with a Ctrl variant of their own; Alt stands in for Ctrl on them.
struct CtrlPair {
  int plain, ctrl;
};
constexpr CtrlPair kCtrlPairs[] = {
    {key::Left, key::CtrlLeft}, {key::Right, key::CtrlRight}, {key::Home, key::CtrlHome},
    {key::End, key::CtrlEnd},   {key::PgUp, key::CtrlPgUp},   {key::PgDn, key::CtrlPgDn},
};

// A key with modifiers. Modifiers the program has no key for are dropped.
int modified(int base, int mods) {
  bool shift = mods & kShift, alt = mods & kAlt, ctrl = mods & kCtrl;
  if (base > key::F(0) && base <= key::F(12)) {
    int n = base - key::F(0);
    return ctrl ? key::CtrlF(n) : alt ? key::AltF(n) : shift ? key::ShiftF(n) : base;
  }
  for (const auto& p : kCtrlPairs)
    if (p.plain == base) return ctrl || alt ? p.ctrl : base;
  switch (base) {
  case key::Tab: return shift ? key::ShiftTab : base;
  case key::Enter: return ctrl || alt ? key::CtrlEnter : base;
  case key::Esc: return ctrl ? key::CtrlEsc : shift ? key::ShiftEsc : base;
  default: return base;
  }
}

// CSI number ~ (also the rxvt finals $ ^ @).
int tilde_key(int n) {
  switch (n) {
  case 1:
  case 7: return key::Home;
  case 2: return key::Ins;
  case 3: return key::Del;
  case 4:
  case 8: return key::End;
  case 5: return key::PgUp;
  case 6: return key::PgDn;
  case 11:
  case 12:
  case 13:
  case 14:
  case 15: return key::F(n - 10);
  case 17:
  case 18:
  case 19:
  case 20:
  case 21: return key::F(n - 11);
  case 23:
  case 24: return key::F(n - 12);
  // rxvt and the Linux console: Shift-F3..Shift-F10 arrive as F13..F20.
  case 25:
  case 26: return key::ShiftF(n - 22);
  case 28:
  case 29: return key::ShiftF(n - 23);
  case 31:
  case 32:
  case 33:
  case 34: return key::ShiftF(n - 24);
  default: return 0;
  }
}

// The final letter of CSI 1;m X and SS3 X.
int letter_key(uint8_t f) {
  switch (f) {
  case 'A': return key::Up;
  case 'B': return key::Down;
  case 'C': return key::Right;
  case 'D': return key::Left;
  case 'H': return key::Home;
  case 'F': return key::End;
  case 'P':
  case 'Q':
  case 'R':
  case 'S': return key::F(f - 'P' + 1);
  default: return 0;
  }
}

// SS3 keypad keys in application keypad mode.
int keypad_char(uint8_t f) {
  if (f >= 'p' && f <= 'y') return '0' + (f - 'p');
  switch (f) {
  case 'j': return '*';
  case 'k': return '+';
  case 'l': return ',';
  case 'm': return '-';
  case 'n': return '.';
  case 'o': return '/';
  case 'X': return '=';
  default: return 0;
  }
}

// The keypad keys of the kitty keyboard protocol.
int kitty_keypad(int code, int mods) {
  constexpr int kKp0 = 57399;
  static constexpr std::array<int, 29> kKeys = {
      '0',       '1',      '2',       '3',        '4',     '5',       '6',       '7',
      '8',       '9',      '.',       '/',        '*',     '-',       '+',       key::Enter,
      '=',       ',',      key::Left, key::Right, key::Up, key::Down, key::PgUp, key::PgDn,
      key::Home, key::End, key::Ins,  key::Del,   0 /* Begin */};
  if (code < kKp0 || code >= kKp0 + int(kKeys.size())) return -1;
  int k = kKeys[size_t(code - kKp0)];
  return k >= 256 ? modified(k, mods) : k;
}

// What a legacy terminal sends for Ctrl with a digit.
int ctrl_digit(int c) {
  switch (c) {
  case '3': return control_key(0x1B);
  case '4': return control_key(0x1C);
  case '5': return control_key(0x1D);
  case '6': return control_key(0x1E);
  case '8': return control_key(0x7F);
  default: return 0;
  }
}

// A Unicode character as typed: its CP437 byte, 0 when CP437 lacks it.
int from_unicode(char32_t cp) { return cp437::from_unicode(cp); }

// A key given by its character code with modifiers (CSI code;mod u and
// CSI 27;mod;code ~). Ctrl and Alt combinations fold back to what a legacy
// terminal sends, so every terminal gives the same key.
int char_key(int code, int mods) {
  bool shift = mods & kShift, alt = mods & kAlt, ctrl = mods & kCtrl;
  switch (code) {
  case 13: return modified(key::Enter, mods);
  case 27: return modified(key::Esc, mods);
  case 9: return modified(key::Tab, mods);
  case 8:
  case 127: return key::Backspace;
  default: break;
  }
  if (int k = kitty_keypad(code, mods); k >= 0) return k;
  int up = code >= 'a' && code <= 'z' ? code - 32 : code;
  if (ctrl) {
    if (up >= 0x40 && up <= 0x5F) return control_key(uint8_t(up & 0x1F));
    return ctrl_digit(code);
  }
  if (alt) return code >= '0' && code <= 'z' ? esc_key(uint8_t(code)) : 0;
  if (code >= 32 && code < 127) return shift ? up : code;
  return code >= 0x80 && code <= 0x10FFFF ? from_unicode(char32_t(code)) : 0;
}

// Parameters of a sequence: numbers split at ';', each with ':' sub-numbers.
using Params = std::vector<std::vector<int>>;
Params parse_params(const std::string& s) {
  Params p(1, std::vector<int>(1, 0));
  for (char c : s) {
    if (c == ';')
      p.push_back(std::vector<int>(1, 0));
    else if (c == ':')
      p.back().push_back(0);
    else if (c >= '0' && c <= '9') {
      int& v = p.back().back();
      if (v < 10'000'000) v = v * 10 + (c - '0');
    }
  }
  return p;
}
int param(const Params& p, size_t i, size_t sub = 0) {
  return i < p.size() && sub < p[i].size() ? p[i][sub] : 0;
}
} // namespace

void KeyDecoder::emit(int k) {
  if (k != 0) keys_.push_back(k);
}

int KeyDecoder::next_key() {
  int k = keys_[head_++];
  if (head_ == keys_.size()) {
    keys_.clear();
    head_ = 0;
  }
  return k;
}

std::vector<int> KeyDecoder::take_all() {
  std::vector<int> out(keys_.begin() + long(head_), keys_.end());
  keys_.clear();
  head_ = 0;
  return out;
}

void KeyDecoder::reset() {
  to_ground();
  alt_ = false;
  utf8_left_ = 0;
  skip_ = 0;
  str_len_ = 0;
}

std::optional<Millis> KeyDecoder::deadline() const {
  switch (state_) {
  case State::Ground: return pasting_ ? std::optional<Millis>(last_ + kPasteMs) : std::nullopt;
  case State::Esc:
  case State::EscEsc: return last_ + esc_ms_;
  default: return last_ + sequence_ms_;
  }
}

void KeyDecoder::expire(Millis now) {
  // Settling may uncover another deadline (half a character inside a paste).
  while (auto d = deadline()) {
    if (now < *d) break;
    settle();
  }
}

// The time ran out inside a sequence.
void KeyDecoder::settle() {
  switch (state_) {
  case State::Ground: // a paste whose end mark never came
    pasting_ = false;
    paste_end_ = 0;
    emit(key::PasteEnd);
    return;
  case State::Esc: emit(key::Esc); break;
  case State::EscEsc:
    emit(key::Esc);
    emit(key::Esc);
    break;
  case State::Csi:
    // Esc and '[' typed quickly, not a sequence.
    if (seq_.empty()) {
      emit(key::Esc);
      if (alt_) emit(key::Esc);
      emit('[');
    }
    break;
  case State::Ss3:
    if (seq_.empty()) { // Alt-Shift-O
      if (alt_) emit(key::Esc);
      emit(key::alt('O'));
    }
    break;
  case State::Str:
    if (str_len_ == 0) { // Esc and the letter typed quickly (Alt-Shift-P), not a string
      uint8_t intro = intro_;
      reset();
      return esc_then(intro);
    }
    break;
  default: break; // half a reply or character: dropped
  }
  reset();
}

void KeyDecoder::feed(uint8_t b, Millis now) {
  expire(now);
  last_ = now;
  switch (state_) {
  case State::Ground: ground(b); break;
  case State::Esc: after_esc(b, false); break;
  case State::EscEsc:
    if (b == '[' || b == 'O') {
      after_esc(b, true);
    } else if (b == ESC) {
      emit(key::Esc); // three in a row: the first was a key of its own
    } else {
      emit(key::Esc);
      state_ = State::Esc;
      after_esc(b, false);
    }
    break;
  case State::Csi:
  case State::Ss3: sequence_byte(b); break;
  case State::Str:
  case State::StrEsc: string_byte(b); break;
  case State::Utf8:
    if ((b & 0xC0) != 0x80) { // broken character: drop it, read the byte afresh
      reset();
      ground(b);
      break;
    }
    cp_ = (cp_ << 6) | (b & 0x3F);
    if (--utf8_left_ == 0) {
      reset();
      emit(from_unicode(cp_));
    }
    break;
  case State::MouseX10:
    x10_[3 - skip_] = b;
    if (--skip_ == 0) {
      reset();
      // Each byte is 32 more than the number; button 3 is a release.
      const int button = x10_[0] - 32;
      mouse_report(button, x10_[1] - 32, x10_[2] - 32, (button & 64) || (button & 3) != 3);
    }
    break;
  }
}

void KeyDecoder::ground(uint8_t b) {
  if (pasting_) return paste_byte(b);
  if (b == ESC) {
    state_ = State::Esc;
    return;
  }
  if (b >= 32 && b < 127) return emit(b);
  if (b < 32 || b == 127) return emit(control_key(b));
  start_utf8(b);
}

// The first byte of a UTF-8 character.
void KeyDecoder::start_utf8(uint8_t b) {
  int extra = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
  if (extra == 0) return; // a stray byte
  cp_ = b & (0x3F >> extra);
  utf8_left_ = extra;
  state_ = State::Utf8;
}

void KeyDecoder::after_esc(uint8_t b, bool alt) {
  alt_ = alt;
  seq_.clear();
  if (b == '[') {
    state_ = State::Csi;
    return;
  }
  if (b == 'O') {
    state_ = State::Ss3;
    return;
  }
  if (b == ESC) {
    state_ = State::EscEsc;
    return;
  }
  // Control strings: OSC, DCS, APC, PM, SOS. Terminals send them as replies;
  // they are swallowed to their end (string_byte).
  if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
    state_ = State::Str;
    intro_ = b;
    str_len_ = 0;
    return;
  }
  state_ = State::Ground;
  esc_then(b);
}

// Esc followed by a byte that starts no sequence: an Alt key, or Esc and
// the key typed quickly after it.
void KeyDecoder::esc_then(uint8_t b) {
  if (int k = esc_key(b)) return emit(k);    // an Alt letter, a fallback (Alt-1, Alt-Enter)
  if (b == 0x0A) return emit(esc_key('\r')); // Alt-Enter where Enter sends LF
  // No Alt key of ours: Esc typed quickly before another key.
  emit(key::Esc);
  ground(b);
}

// Inside a control string: everything up to ST (Esc \) or BEL belongs to it.
// An Esc followed by anything else cuts the string off and starts a new
// sequence; a string longer than kStringMax is given up, and the byte that
// overran it is read afresh.
void KeyDecoder::string_byte(uint8_t b) {
  if (state_ == State::StrEsc) {
    reset();
    if (b == '\\') return;
    state_ = State::Esc;
    return after_esc(b, false);
  }
  if (b == 0x07) return reset();
  if (b == ESC) {
    state_ = State::StrEsc;
    return;
  }
  if (++str_len_ > kStringMax) {
    reset();
    ground(b);
  }
}

void KeyDecoder::sequence_byte(uint8_t b) {
  bool csi = state_ == State::Csi;
  if (csi && seq_ == "[") { // Linux console F1-F5: ESC [ [ A..E
    reset();
    if (b >= 'A' && b <= 'E') emit(modified(key::F(b - 'A' + 1), alt_ ? kAlt : 0));
    return;
  }
  if (csi && seq_.empty() && b == '[') {
    seq_ = "[";
    return;
  }
  bool digits_only = !seq_.empty() && seq_.find_first_not_of("0123456789") == std::string::npos;
  if (b >= 0x20 && b <= 0x3F && !(csi && b == '$' && digits_only)) {
    if (seq_.size() < 64) seq_ += char(b);
    return;
  }
  if ((b >= 0x40 && b <= 0x7E) || b == '$') {
    if (csi)
      finish_csi(b);
    else
      finish_ss3(b);
    return;
  }
  // A control byte breaks the sequence off; the byte counts by itself.
  reset();
  if (b == ESC)
    state_ = State::Esc;
  else
    ground(b);
}

void KeyDecoder::finish_csi(uint8_t f) {
  std::string s = seq_;
  int alt = alt_ ? kAlt : 0;
  reset();
  if (!s.empty() && s[0] == '<' && (f == 'M' || f == 'm')) { // an SGR mouse report: b;x;y, M pressed
    const Params p = parse_params(s.substr(1));
    return mouse_report(param(p, 0), param(p, 1), param(p, 2), f == 'M');
  }
  if (!s.empty() && s[0] >= 0x3C && s[0] <= 0x3F) return; // replies: < = > ?
  if (s.find_first_of(" !\"#$%&'()*+,-./") != std::string::npos) return;
  if (f == 'M' && s.empty()) { // an X10 mouse report: three bytes follow (button, column, row)
    state_ = State::MouseX10;
    skip_ = 3;
    return;
  }
  Params p = parse_params(s);
  int first = param(p, 0), mods = mods_of(param(p, 1)) | alt;
  switch (f) {
  case '~':
    if (first == 200) { // the terminal's paste start mark (bracketed paste)
      pasting_ = true;
      paste_end_ = 0;
      paste_csi_ = false;
      return emit(key::PasteStart);
    }
    if (first == 27) return emit(char_key(param(p, 2), mods_of(param(p, 1))));
    return emit(modified(tilde_key(first), mods));
  case '$': return emit(modified(tilde_key(first), kShift | alt));
  case '^': return emit(modified(tilde_key(first), kCtrl | alt));
  case '@': return emit(modified(tilde_key(first), kCtrl | kShift | alt));
  case 'u':
    if (param(p, 1, 1) == 3) return; // a key release
    return emit(char_key(first, mods_of(param(p, 1))));
  case 'Z': return emit(key::ShiftTab);
  case 'a':
  case 'b':
  case 'c':
  case 'd': return emit(letter_key(uint8_t(f - 32))); // rxvt Shift-arrows
  default: break;
  }
  // CSI 1;m X. Anything else ending in these letters (a cursor position
  // report ends in R) is not a key.
  if (first > 1) return;
  emit(modified(letter_key(f), mods));
}

// Button codes: 0-2 the left, middle and right button, 64 and 65 the wheel;
// +4 Shift, +8 Alt, +16 Ctrl (taken as the plain event), +32 a move, +128
// the buttons beyond.
void KeyDecoder::mouse_report(int button, int col, int row, bool press) {
  if (!press || (button & (32 | 128)) || col < 1 || row < 1) return;
  button &= ~(4 | 8 | 16);
  if (button == 64) return emit(key::mouse(key::Mouse::WheelUp, row, col));
  if (button == 65) return emit(key::mouse(key::Mouse::WheelDown, row, col));
  if (button != 0) return;
  const bool twice =
      clicked_ && last_ - click_at_ <= kDoubleClickMs && click_row_ == row && click_col_ == col;
  clicked_ = !twice; // a third click starts again
  click_at_ = last_;
  click_row_ = row;
  click_col_ = col;
  emit(key::mouse(twice ? key::Mouse::DoubleClick : key::Mouse::Click, row, col));
}

void KeyDecoder::finish_ss3(uint8_t f) {
  Params p = parse_params(seq_);
  int m = p.size() > 1 ? param(p, 1) : param(p, 0);
  int mods = mods_of(m) | (alt_ ? kAlt : 0);
  reset();
  if (f == 'M') return emit(modified(key::Enter, mods));                               // keypad Enter
  if (f >= 'a' && f <= 'd') return emit(modified(letter_key(uint8_t(f - 32)), kCtrl)); // rxvt Ctrl-arrows
  if (int c = keypad_char(f)) return emit(c);
  emit(modified(letter_key(f), mods));
}

// Inside a paste only the end mark (ESC [ 2 0 1 ~) counts: the printable
// characters are typed, UTF-8 is read as ever, and control bytes (line ends
// too) and the bytes of any other sequence are dropped, so that no pasted
// byte acts as a key.
void KeyDecoder::paste_byte(uint8_t b) {
  static constexpr std::string_view kEnd = "\x1b[201~";
  if (b == ESC) { // a sequence starts: perhaps the end mark
    paste_end_ = 0;
    paste_csi_ = false;
  }
  if (b == uint8_t(kEnd[paste_end_])) {
    if (++paste_end_ < kEnd.size()) return;
    pasting_ = false;
    paste_end_ = 0;
    return emit(key::PasteEnd);
  }
  if (paste_end_ >= 2) paste_csi_ = true; // ESC [ and then not the end mark
  paste_end_ = 0;
  if (paste_csi_ && b >= 0x20 && b <= 0x7E) { // dropped up to its final byte
    paste_csi_ = b < 0x40;
    return;
  }
  paste_csi_ = false;
  if (b >= 32 && b < 127) return emit(b);
  if (b >= 0x80) start_utf8(b);
}

int esc_delay_ms(const char* env_value) {
  if (!env_value || !*env_value) return KeyDecoder::kEscMs;
  char* end = nullptr;
  long v = std::strtol(env_value, &end, 10);
  if (*end != '\0' || v < 0) return KeyDecoder::kEscMs;
  return v > 2000 ? 2000 : int(v);
}

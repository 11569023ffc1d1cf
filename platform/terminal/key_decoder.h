// Turns the bytes a terminal sends into the program's key codes. Pure: the
// caller feeds bytes with the time they arrived and tells the decoder when no
// byte came before its deadline, so a lone Esc can be told from the start of
// a sequence. Mouse reports (xterm's SGR form, and the older X10 form) come
// out as mouse events (keys.h) at the terminal's row and column: a press of
// the left button is a click, a second one at the same place within
// kDoubleClickMs a double click; the wheel is reported, releases and the
// other buttons are not.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Milliseconds on a monotonic clock.
using Millis = int64_t;

class KeyDecoder {
public:
  static constexpr int kEscMs = 50;       // a lone Esc waits this long for a following byte
  static constexpr int kSequenceMs = 200; // each byte inside a started sequence
  static constexpr int kStringMax = 4096; // longest control string (DCS, OSC, APC, PM, SOS) swallowed
  static constexpr int kPasteMs =
      1000; // a paste whose end marker does not come ends this long after its last byte
  static constexpr int kDoubleClickMs = 400; // the second click of a double click comes within this

  explicit KeyDecoder(int esc_ms = kEscMs, int sequence_ms = kSequenceMs)
      : esc_ms_(esc_ms), sequence_ms_(sequence_ms) {}

  // One byte that arrived at `now`. Bytes pending from before are settled
  // first when their deadline has passed.
  void feed(uint8_t b, Millis now);
  void feed(const std::string& bytes, Millis now) {
    for (unsigned char c : bytes)
      feed(c, now);
  }
  // No byte came: settle what is pending if its deadline has passed.
  void expire(Millis now);
  // When the pending bytes time out; none when nothing is pending.
  std::optional<Millis> deadline() const;
  // Forget half-read bytes (after the terminal was resized or resumed).
  void reset();

  bool has_key() const { return head_ < keys_.size(); }
  int next_key();              // only when has_key()
  std::vector<int> take_all(); // every decoded key, oldest first

private:
  // Str and StrEsc: inside a control string, and after an Esc in one.
  enum class State { Ground, Esc, EscEsc, Csi, Ss3, Str, StrEsc, Utf8, MouseX10 };

  void ground(uint8_t b);
  void after_esc(uint8_t b, bool alt);
  void esc_then(uint8_t b);
  void string_byte(uint8_t b);
  void paste_byte(uint8_t b);
  void start_utf8(uint8_t b);
  void sequence_byte(uint8_t b);
  void finish_csi(uint8_t final_byte);
  void finish_ss3(uint8_t final_byte);
  // A mouse report: its button code, column and row, and whether it is a press.
  void mouse_report(int button, int col, int row, bool press);
  void settle();
  void emit(int k);
  void to_ground() {
    state_ = State::Ground;
    seq_.clear();
  }

  int esc_ms_, sequence_ms_;
  State state_ = State::Ground;
  bool alt_ = false; // the sequence came after an extra Esc (Alt held)
  std::string seq_;  // parameter and intermediate bytes of the current sequence
  char32_t cp_ = 0;  // UTF-8 code point being assembled
  int utf8_left_ = 0;
  int skip_ = 0;         // X10 mouse report bytes still to come
  uint8_t x10_[3] = {};  // and those that came
  bool clicked_ = false; // a click that a second one may make a double click
  Millis click_at_ = 0;
  int click_row_ = 0, click_col_ = 0;
  uint8_t intro_ = 0;      // the byte after Esc that opened the control string
  int str_len_ = 0;        // bytes of the control string so far
  bool pasting_ = false;   // between the terminal's paste start and end marks
  size_t paste_end_ = 0;   // bytes of the end mark seen so far
  bool paste_csi_ = false; // inside another CSI sequence in a paste
  Millis last_ = 0;
  std::vector<int> keys_;
  size_t head_ = 0;
};

// The Esc timeout in ms from the ESCDELAY environment value (null or not a
// number: the default).
int esc_delay_ms(const char* env_value);

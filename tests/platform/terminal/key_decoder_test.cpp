#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <set>

namespace {
// Every byte at once, then long enough for anything pending to settle.
std::vector<int> decode(const std::string& bytes) {
  KeyDecoder d;
  d.feed(bytes, 1000);
  d.expire(100000);
  return d.take_all();
}

std::string names(const std::vector<int>& keys) {
  std::string s;
  for (int k : keys)
    s += (s.empty() ? "" : " ") + key::name(k);
  return s;
}

struct Case {
  const char* bytes;
  std::vector<int> keys;
};

using namespace key;

// What terminals send, as measured (tmux with and without extended keys,
// xterm's modifyOtherKeys, kitty's protocol, rxvt, the Linux console).
const Case kCases[] = {
    {"\r", {Enter}},
    {"\x1b[13;5u", {CtrlEnter}},
    {"\x1b[27;5;13~", {CtrlEnter}},
    {"\x1b[13;2u", {Enter}},
    {"\x1b\r", {CtrlEnter}}, // Alt-Enter
    {"\n", {CtrlEnter}},     // Ctrl-J
    {"\x1b[27;5u", {CtrlEsc}},
    {"\x1b[27;2u", {ShiftEsc}},
    {"\x1b[27u", {Esc}}, // kitty's plain Esc
    {"\x1b[27;6u", {CtrlEsc}},
    {"\x1d", {CtrlEsc}},   // Ctrl-]
    {"\x1c", {ShiftEsc}},  // Ctrl-backslash
    {"\x1e", {ShiftF(5)}}, // Ctrl-^
    {"\t", {Tab}},
    {"\x1b[Z", {ShiftTab}},
    {"\x1b[9;2u", {ShiftTab}},
    {"\x1b[27;2;9~", {ShiftTab}},
    {"\x1b[9;5u", {Tab}},
    {"\x7f", {Backspace}},
    {"\x08", {Backspace}},
    {"\x1b[127;5u", {Backspace}},
    {" ", {' '}},
    {"\x1b[2~", {Ins}},
    {"\x1b[3~", {Del}},
    {"\x1b[1~", {Home}},
    {"\x1b[4~", {End}},
    {"\x1b[7~", {Home}},
    {"\x1b[8~", {End}},
    {"\x1b[H", {Home}},
    {"\x1b[F", {End}},
    {"\x1bOH", {Home}},
    {"\x1bOF", {End}},
    {"\x1b[5~", {PgUp}},
    {"\x1b[6~", {PgDn}},
    {"\x1b[1;5H", {CtrlHome}},
    {"\x1b[1;5F", {CtrlEnd}},
    {"\x1b[5;5~", {CtrlPgUp}},
    {"\x1b[6;5~", {CtrlPgDn}},
    {"\x1b[1;2H", {Home}},
    {"\x1b[A", {Up}},
    {"\x1b[B", {Down}},
    {"\x1b[C", {Right}},
    {"\x1b[D", {Left}},
    {"\x1bOA", {Up}},
    {"\x1bOB", {Down}},
    {"\x1bOC", {Right}},
    {"\x1bOD", {Left}},
    {"\x1b[1;5D", {CtrlLeft}},
    {"\x1b[1;5C", {CtrlRight}},
    {"\x1b[1;5A", {Up}},
    {"\x1b[1;2D", {Left}},
    {"\x1b[2;5~", {Ins}},
    {"\x1b[3;5~", {Del}},
    {"\x1b[3;2~", {Del}},
    {"\x1b[2;2~", {Ins}},
    // Alt stands in for Ctrl on the keys that have a Ctrl form.
    {"\x1b[1;3D", {CtrlLeft}},
    {"\x1b[1;3C", {CtrlRight}},
    {"\x1b[1;3H", {CtrlHome}},
    {"\x1b[1;3F", {CtrlEnd}},
    {"\x1b[5;3~", {CtrlPgUp}},
    {"\x1b[6;3~", {CtrlPgDn}},
    {"\x1b\x1b[D", {CtrlLeft}}, // Alt as an extra Esc
    // Function keys.
    {"\x1bOP", {F(1)}},
    {"\x1bOQ", {F(2)}},
    {"\x1bOR", {F(3)}},
    {"\x1bOS", {F(4)}},
    {"\x1b[15~", {F(5)}},
    {"\x1b[17~", {F(6)}},
    {"\x1b[18~", {F(7)}},
    {"\x1b[19~", {F(8)}},
    {"\x1b[20~", {F(9)}},
    {"\x1b[21~", {F(10)}},
    {"\x1b[23~", {F(11)}},
    {"\x1b[24~", {F(12)}},
    {"\x1b[11~", {F(1)}},
    {"\x1b[13~", {F(3)}},
    {"\x1b[P", {F(1)}},
    {"\x1b[[A", {F(1)}},
    {"\x1b[[E", {F(5)}},
    {"\x1b[1;2P", {ShiftF(1)}},
    {"\x1b[1;2Q", {ShiftF(2)}},
    {"\x1b[1;2R", {ShiftF(3)}},
    {"\x1b[1;2S", {ShiftF(4)}},
    {"\x1b[15;2~", {ShiftF(5)}},
    {"\x1b[17;2~", {ShiftF(6)}},
    {"\x1b[21;2~", {ShiftF(10)}},
    {"\x1b[24;2~", {ShiftF(12)}},
    {"\x1b[1;5P", {CtrlF(1)}},
    {"\x1b[1;5S", {CtrlF(4)}},
    {"\x1b[15;5~", {CtrlF(5)}},
    {"\x1b[24;5~", {CtrlF(12)}},
    {"\x1b[1;3P", {AltF(1)}},
    {"\x1b[1;3S", {AltF(4)}},
    {"\x1b[15;3~", {AltF(5)}},
    {"\x1b[23;3~", {AltF(11)}},
    {"\x1b[15;6~", {CtrlF(5)}},    // Ctrl-Shift
    {"\x1b[15;4~", {AltF(5)}},     // Shift-Alt
    {"\x1b[15;66~", {ShiftF(5)}},  // Caps Lock bit ignored
    {"\x1b[15;130~", {ShiftF(5)}}, // Num Lock bit ignored
    {"\x1bO2P", {ShiftF(1)}},
    {"\x1b[28~", {ShiftF(5)}}, // rxvt
    {"\x1b[15$", {ShiftF(5)}}, // rxvt
    {"\x1b[15^", {CtrlF(5)}},  // rxvt
    {"\x1b[5^", {CtrlPgUp}},   // rxvt
    {"\x1bOd", {CtrlLeft}},    // rxvt
    // Ctrl-letters.
    {"\x01", {ctrl('A')}},
    {"\x02", {ctrl('B')}},
    {"\x0e", {ctrl('N')}},
    {"\x11", {ctrl('Q')}},
    {"\x13", {ctrl('S')}},
    {"\x1a", {ctrl('Z')}},
    {"\x1b[27;5;115~", {ctrl('S')}},
    {"\x1b[115;5u", {ctrl('S')}},
    {"\x1b[65;6u", {ctrl('A')}},  // Ctrl-Shift-A
    {"\x1b[106;5u", {CtrlEnter}}, // Ctrl-J, however it arrives
    {"\x1b[93;5u", {CtrlEsc}},
    {"\x1b[94;5u", {ShiftF(5)}},
    {"\x1b[54;5u", {ShiftF(5)}}, // Ctrl-6
    {"\x1b[49;5u", {}},          // Ctrl-1: no key
    {"\x1b[46;5u", {}},
    {"\x1b[47;5u", {}},
    {"\x1b[39;5u", {}},
    {"\x00", {}}, // Ctrl-Space
    {"\x1f", {}}, // Ctrl-_
    // Alt-letters and Alt-digits.
    {"\x1b"
     "a",
     {alt('A')}},
    {"\x1bn", {alt('N')}},
    {"\x1bs", {alt('S')}},
    {"\x1bx", {alt('X')}},
    {"\x1bz", {alt('Z')}},
    {"\x1b"
     "A",
     {alt('A')}},
    {"\x1bZ", {alt('Z')}},
    {"\x1b[97;3u", {alt('A')}},
    {"\x1b[27;3;120~", {alt('X')}},
    {"\x1b"
     "1",
     {F(1)}},
    {"\x1b"
     "5",
     {F(5)}},
    {"\x1b"
     "9",
     {F(9)}},
    {"\x1b"
     "0",
     {F(10)}},
    {"\x1b[48;3u", {F(10)}},
    {"\x1b\x01", {Esc, ctrl('A')}}, // Alt-Ctrl-A: no key of its own
    {"\x1b\x7f", {Esc, Backspace}}, // Alt-Backspace
    {"\x1b\x1b", {Esc, Esc}},
    {"\x1b\x1b\x1b", {Esc, Esc, Esc}},
    {"\x1b.", {Esc, '.'}},
    // Plain characters.
    {"aZ5~", {'a', 'Z', '5', '~'}},
    {"\x1b[97u", {'a'}},
    {"\x1b[97;2u", {'A'}},
    {"\x1b[27;2;65~", {'A'}},
    {"\x1b[233u", {0x82}}, // é
    // kitty keypad keys.
    {"\x1b[57399u", {'0'}},
    {"\x1b[57408;129u", {'9'}},
    {"\x1b[57414u", {Enter}},
    {"\x1b[57414;5u", {CtrlEnter}},
    {"\x1b[57417;5u", {CtrlLeft}},
    {"\x1b[57424u", {End}},
    // Keypad in application mode.
    {"\x1bOM", {Enter}},
    {"\x1bOq", {'1'}},
    {"\x1bOk", {'+'}},
    // Several keys in one read.
    {"\x1b[A\x1b[B"
     "x\r",
     {Up, Down, 'x', Enter}},
    {"\x1b"
     "a\x1bOP\x1b[6;5~",
     {alt('A'), F(1), CtrlPgDn}},
};

TEST(KeyDecoder, DecodesWhatTerminalsSend) {
  for (const auto& c : kCases) {
    std::string bytes = c.bytes;
    if (bytes.empty()) bytes = std::string(1, '\0');
    EXPECT_EQ(names(decode(bytes)), names(c.keys)) << "bytes: " << testing::PrintToString(bytes);
  }
}

TEST(KeyDecoder, EveryCtrlLetterByte) {
  for (int b = 1; b <= 26; ++b) {
    int want = b == 8    ? Backspace
               : b == 9  ? Tab
               : b == 10 ? CtrlEnter
               : b == 13 ? Enter
                         : ctrl(char('A' + b - 1));
    EXPECT_EQ(decode(std::string(1, char(b))), std::vector<int>{want}) << b;
  }
}

TEST(KeyDecoder, PrintableBytesAreThemselves) {
  for (int b = 32; b <= 126; ++b)
    EXPECT_EQ(decode(std::string(1, char(b))), std::vector<int>{b}) << b;
}

// Replies, focus reports, mouse reports and sequences we do not know are
// swallowed whole: none of their bytes may turn up as typed text.
TEST(KeyDecoder, SwallowsUnknownSequencesAndReplies) {
  const char* swallowed[] = {
      "\x1b[I",                           // focus in
      "\x1b[O",                           // focus out
      "\x1b[?1u",                         // kitty flags reply
      "\x1b[?62;22c",                     // device attributes
      "\x1b[>0;276;0c",                   // secondary device attributes
      "\x1b[12;40R",                      // cursor position report
      "\x1b[<0;10;5m",                    // SGR mouse: a release
      "\x1b[<2;10;5M",                    // the right button
      "\x1b[<32;10;5M",                   // a move with the button held
      "\x1b[M#!!",                        // X10 mouse: a release
      "\x1b]11;rgb:0000/0000/0000\x07",   // colour reply, BEL
      "\x1b]10;rgb:ffff/ffff/ffff\x1b\\", // colour reply, ST
      "\x1bP1$r0;1m\x1b\\",               // DCS: setting reply
      "\x1bP>|tmux 3.3a\x1b\\",           // DCS: terminal version
      "\x1bP1+r6b637531=1b4f41\x07",      // DCS ended by BEL
      "\x1b_Gi=31;OK\x1b\\",              // APC: graphics reply
      "\x1b^note\x1b\\",                  // PM
      "\x1bXtext\x1b\\",                  // SOS
      "\x1b[99~",                         // unknown key number
      "\x1b[1;5X",                        // unknown final
      "\x1b[201~",                        // a paste's end mark without its start
      "\x1b[2 q",                         // intermediate byte
      "\x1b[97;5:3u",                     // key release
      "\x1b[E",                           // keypad centre
      "\x1b[57427u",                      // kitty keypad Begin
      "\x1b[1;5",                         // cut off: times out
      "\xc3",                             // half a character: times out
  };
  for (const char* s : swallowed)
    EXPECT_EQ(names(decode(s)), "") << testing::PrintToString(std::string(s));
  // And the keys around them survive.
  EXPECT_EQ(decode("a\x1b[Ib\x1b[?1uc"), (std::vector<int>{'a', 'b', 'c'}));
  // A control byte breaks a sequence off and counts by itself.
  EXPECT_EQ(decode("\x1b[1;\x01"), std::vector<int>{ctrl('A')});
  EXPECT_EQ(decode("\x1b[1;\x1b[A"), std::vector<int>{Up});
}

// Mouse reports, in xterm's SGR form and the older X10 form, are mouse
// events at the terminal's row and column: a press of the left button (with
// or without Shift, Alt, Ctrl) is a click, a second one at the same place
// within the double-click time a double click (and a third a click again),
// the wheel is up or down; the keys around them survive.
TEST(KeyDecoder, MouseReportsAreEvents) {
  using M = Mouse;
  struct Sent {
    Millis at;
    const char* bytes;
  };
  const struct {
    const char* what;
    std::vector<Sent> sent;
    std::vector<int> keys;
  } cases[] = {
      {"click", {{0, "\x1b[<0;10;5M\x1b[<0;10;5m"}}, {mouse(M::Click, 5, 10)}},
      {"double click",
       {{0, "\x1b[<0;10;5M\x1b[<0;10;5m"}, {KeyDecoder::kDoubleClickMs, "\x1b[<0;10;5M\x1b[<0;10;5m"}},
       {mouse(M::Click, 5, 10), mouse(M::DoubleClick, 5, 10)}},
      {"too slow for a double click",
       {{0, "\x1b[<0;10;5M"}, {KeyDecoder::kDoubleClickMs + 1, "\x1b[<0;10;5M"}},
       {mouse(M::Click, 5, 10), mouse(M::Click, 5, 10)}},
      {"elsewhere",
       {{0, "\x1b[<0;10;5M"}, {50, "\x1b[<0;11;5M"}},
       {mouse(M::Click, 5, 10), mouse(M::Click, 5, 11)}},
      {"a third click",
       {{0, "\x1b[<0;1;2M"}, {50, "\x1b[<0;1;2M"}, {100, "\x1b[<0;1;2M"}},
       {mouse(M::Click, 2, 1), mouse(M::DoubleClick, 2, 1), mouse(M::Click, 2, 1)}},
      {"Ctrl held", {{0, "\x1b[<16;10;5M"}}, {mouse(M::Click, 5, 10)}},
      {"wheel", {{0, "\x1b[<64;3;4M\x1b[<65;3;4M"}}, {mouse(M::WheelUp, 4, 3), mouse(M::WheelDown, 4, 3)}},
      {"a large terminal", {{0, "\x1b[<0;300;70M"}}, {mouse(M::Click, 70, 300)}},
      {"X10", {{0, "\x1b[M !!\x1b[M#!!\x1b[M`*+"}}, {mouse(M::Click, 1, 1), mouse(M::WheelUp, 11, 10)}},
      {"between keys", {{0, "a\x1b[<0;2;3Mb"}}, {'a', mouse(M::Click, 3, 2), 'b'}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    for (const Sent& s : c.sent)
      d.feed(s.bytes, 1000 + s.at);
    d.expire(100000);
    EXPECT_EQ(names(d.take_all()), names(c.keys)) << c.what;
  }
}

// Control strings (DCS ESC P, APC ESC _, PM ESC ^, SOS ESC X, and OSC ESC ])
// run to ST or BEL and are swallowed whole, whatever they hold.
TEST(KeyDecoder, ControlStringsAreSwallowedToTheirEnd) {
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"A\x1bP1$r0m\x1b\\B", {'A', 'B'}}, // a reply between two typed letters
      {"A\x1b_Gi=1;OK\x07"
       "B",
       {'A', 'B'}},
      {"\x1bPq#0;2;0;0;0\r\n-\x1b\\x", {'x'}}, // line ends inside belong to it
      {"\x1bPab\x1b[A", {Up}},                 // cut off by another sequence
      {"\x1b]11;x\x1b[B", {Down}},
      {"\x1b\x1bPab\x1b\\", {Esc}}, // Esc, then a string
      {"\x1bP", {alt('P')}},        // alone: Alt-Shift-P
      {"\x1bX", {alt('X')}},
      {"\x1b_", {Esc, '_'}},
      {"\x1b^", {Esc, '^'}},
  };
  for (const auto& [bytes, keys] : cases)
    EXPECT_EQ(names(decode(bytes)), names(keys)) << testing::PrintToString(std::string(bytes));

  // A string that goes quiet is dropped; what follows is read afresh.
  KeyDecoder d;
  d.feed("\x1bP1$r", 0);
  d.feed('x', 201);
  EXPECT_EQ(d.take_all(), std::vector<int>{'x'});

  // Past the length limit the string is given up and decoding starts afresh.
  std::string endless = "\x1bP" + std::string(KeyDecoder::kStringMax, 'q') + "ab";
  EXPECT_EQ(decode(endless), (std::vector<int>{'a', 'b'}));
  std::string longest = "\x1bP" + std::string(KeyDecoder::kStringMax - 1, 'q') + "\x1b\\c";
  EXPECT_EQ(decode(longest), std::vector<int>{'c'});
}

// Between the terminal's paste marks only printable text comes through:
// line ends, control bytes and sequences are not keys there.
TEST(KeyDecoder, PastedTextIsMarkedAndHoldsNoKeys) {
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"\x1b[200~ab\ncd\r\x1b[201~", {PasteStart, 'a', 'b', 'c', 'd', PasteEnd}},
      {"\x1b[200~\x01\t\x1b\x1d\x7f\x1b[201~x", {PasteStart, PasteEnd, 'x'}},
      {"\x1b[200~\xc3\xa9t\xc3\xa9\x1b[201~", {PasteStart, 0x82, 't', 0x82, PasteEnd}},
      {"\x1b[200~a\x1b[20x\x1b[1;5Ab\x1b[201~", {PasteStart, 'a', 'b', PasteEnd}}, // other sequences
      {"\x1b[200~\x1b[200~a\x1b[201~", {PasteStart, 'a', PasteEnd}},
      {"\x1b[200~a\x1b[201~\n", {PasteStart, 'a', PasteEnd, CtrlEnter}}, // after it: keys again
  };
  for (const auto& [bytes, keys] : cases)
    EXPECT_EQ(names(decode(bytes)), names(keys)) << testing::PrintToString(std::string(bytes));

  // A paste whose end mark never comes ends when the line has been quiet.
  KeyDecoder d;
  d.feed("\x1b[200~ab", 0);
  EXPECT_EQ(d.deadline(), KeyDecoder::kPasteMs);
  d.expire(KeyDecoder::kPasteMs - 1);
  EXPECT_EQ(names(d.take_all()), names({PasteStart, 'a', 'b'}));
  d.expire(KeyDecoder::kPasteMs);
  EXPECT_EQ(d.take_all(), std::vector<int>{PasteEnd});
  d.feed('\n', 2000);
  EXPECT_EQ(d.take_all(), std::vector<int>{CtrlEnter});

  // Half a character at its end (found by fuzzing): one long quiet ends both.
  d.feed("\x1b[200~a\xcd", 3000);
  d.expire(3000 + KeyDecoder::kPasteMs);
  EXPECT_EQ(names(d.take_all()), names({PasteStart, 'a', PasteEnd}));
  EXPECT_EQ(d.deadline(), std::nullopt);
}

TEST(KeyDecoder, LoneEscWaitsForItsTimeout) {
  KeyDecoder d;
  d.feed(0x1B, 1000);
  EXPECT_FALSE(d.has_key());
  EXPECT_EQ(d.deadline(), 1000 + KeyDecoder::kEscMs);
  d.expire(1049);
  EXPECT_FALSE(d.has_key());
  d.expire(1050);
  EXPECT_EQ(d.take_all(), std::vector<int>{Esc});
  EXPECT_EQ(d.deadline(), std::nullopt);

  // A byte within the timeout makes an Alt key.
  d.feed(0x1B, 2000);
  d.feed('a', 2040);
  EXPECT_EQ(d.take_all(), std::vector<int>{alt('A')});

  // A byte after the timeout: Esc, then the byte by itself.
  d.feed(0x1B, 3000);
  d.feed('a', 3051);
  EXPECT_EQ(d.take_all(), (std::vector<int>{Esc, 'a'}));
}

TEST(KeyDecoder, StartedSequenceAllowsLongerPerByte) {
  KeyDecoder d;
  d.feed(0x1B, 0);
  d.feed('[', 40);
  EXPECT_EQ(d.deadline(), 40 + KeyDecoder::kSequenceMs);
  d.feed('1', 200);
  d.feed('5', 390);
  d.feed(';', 580);
  d.feed('2', 770);
  d.feed('~', 960);
  EXPECT_EQ(d.take_all(), std::vector<int>{ShiftF(5)});

  // Left too long: dropped, and what follows is read afresh.
  d.feed("\x1b[1", 0);
  d.feed('x', 201);
  EXPECT_EQ(d.take_all(), std::vector<int>{'x'});

  // Esc and '[' typed quickly with nothing after.
  d.feed("\x1b[", 0);
  d.expire(200);
  EXPECT_EQ(d.take_all(), (std::vector<int>{Esc, '['}));
  // Alt-Shift-O shares its start with SS3.
  d.feed("\x1bO", 0);
  d.expire(200);
  EXPECT_EQ(d.take_all(), std::vector<int>{alt('O')});
}

TEST(KeyDecoder, EscDelayComesFromTheEnvironment) {
  EXPECT_EQ(esc_delay_ms(nullptr), KeyDecoder::kEscMs);
  EXPECT_EQ(esc_delay_ms(""), KeyDecoder::kEscMs);
  EXPECT_EQ(esc_delay_ms("25"), 25);
  EXPECT_EQ(esc_delay_ms("0"), 0);
  EXPECT_EQ(esc_delay_ms("abc"), KeyDecoder::kEscMs);
  EXPECT_EQ(esc_delay_ms("-5"), KeyDecoder::kEscMs);
  EXPECT_EQ(esc_delay_ms("99999"), 2000);

  KeyDecoder d(esc_delay_ms("10"));
  d.feed(0x1B, 0);
  d.expire(10);
  EXPECT_EQ(d.take_all(), std::vector<int>{Esc});
}

TEST(KeyDecoder, Utf8MapsToCp437OrIsSwallowed) {
  EXPECT_EQ(decode("\xc3\xa9"), std::vector<int>{0x82});     // é
  EXPECT_EQ(decode("\xc2\xa3"), std::vector<int>{0x9C});     // £
  EXPECT_EQ(decode("\xc3\x9c"), std::vector<int>{0x9A});     // Ü
  EXPECT_EQ(decode("\xc3\xb1"), std::vector<int>{0xA4});     // ñ
  EXPECT_EQ(decode("\xe2\x96\x92"), std::vector<int>{0xB1}); // ▒
  EXPECT_EQ(decode("\xe2\x82\xac"), std::vector<int>{});     // € is not in CP437
  EXPECT_EQ(decode("\xf0\x9f\x98\x80"), std::vector<int>{}); // an emoji
  EXPECT_EQ(decode("\xc1\x81"), std::vector<int>{});         // overlong 'A'... not text
  EXPECT_EQ(decode("\x80\xff"), std::vector<int>{});         // stray bytes
  EXPECT_EQ(decode("\xc3"
                   "a"),
            std::vector<int>{'a'}); // broken, then a letter
  EXPECT_EQ(decode("na\xc3\xafve"), (std::vector<int>{'n', 'a', 0x8B, 'v', 'e'}));
}

// The key table is what the decoder and the keystroke feeder do: every key's
// bytes decode to it (or to the key it cannot be told from), every fallback
// stands in for its key, every scan code feeds it; codes and names are
// unique, and every key the program names has a row.
TEST(KeyDecoder, TheKeyTableIsWhatTheDecoderAndTheFeederDo) {
  std::set<int> codes;
  std::set<std::string> names;
  for (const key::Def& d : key::table()) {
    EXPECT_TRUE(codes.insert(d.code).second) << d.name << " twice";
    EXPECT_TRUE(names.insert(d.name).second) << d.name << " twice";
    EXPECT_EQ(key::name(d.code), d.name);
    // (The paste marks decode only around a paste: PastedTextIsMarkedAndHoldsNoKeys.)
    if (!d.sent.empty() && d.code != PasteStart && d.code != PasteEnd) {
      EXPECT_EQ(decode(d.sent), std::vector<int>{d.arrives_as ? d.arrives_as : d.code}) << d.name;
    }
    for (const key::Fallback& f : d.fallbacks)
      EXPECT_EQ(decode(f.bytes), std::vector<int>{d.code}) << d.name << " by " << f.name;
    if (d.scan) {
      EXPECT_EQ(key_from_scan(d.scan, 0), d.code) << d.name << " scan " << d.scan;
    }
  }
  for (int n = 1; n <= 12; ++n)
    for (int c : {F(n), ShiftF(n), CtrlF(n), AltF(n)})
      EXPECT_TRUE(key::def(c)) << key::name(c);
  for (char c = 'A'; c <= 'Z'; ++c) {
    EXPECT_TRUE(key::def(ctrl(c)));
    EXPECT_TRUE(key::def(alt(c)));
  }
  // The fallbacks the terminals need (terminal/keys.md).
  auto fallbacks = [](int k) {
    std::string s;
    for (const key::Fallback& f : key::def(k)->fallbacks)
      s += (s.empty() ? "" : ", ") + f.name;
    return s;
  };
  EXPECT_EQ(fallbacks(CtrlEnter), "Ctrl-J, Alt-Enter");
  EXPECT_EQ(fallbacks(CtrlEsc), "Ctrl-]");
  EXPECT_EQ(fallbacks(ShiftEsc), "Ctrl-\\");
  EXPECT_EQ(fallbacks(ShiftF(5)), "Ctrl-^");
  EXPECT_EQ(fallbacks(F(1)), "Alt-1");
  EXPECT_EQ(fallbacks(F(10)), "Alt-0");
  EXPECT_EQ(fallbacks(F(11)), "");
  EXPECT_EQ(fallbacks(CtrlPgDn), "Alt-PgDn");
  EXPECT_EQ(key::def(ctrl('J'))->arrives_as, CtrlEnter);
}
} // namespace

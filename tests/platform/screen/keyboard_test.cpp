#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"
#include "platform/terminal/script_console.h"

#include <gtest/gtest.h>

namespace {
std::vector<int> drain(Keyboard& kb) {
  std::vector<int> out;
  while (auto k = kb.poll())
    out.push_back(*k);
  return out;
}

TEST(Keyboard, PutkbdFeedsScanCodesAndCharactersInOrder) {
  ScriptConsole con;
  Screen s;
  Keyboard kb(con, s);
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {std::string("\0\x50\0", 3), {key::Down}},
      {std::string("\0\x4B\0\0\x50\0", 6), {key::Left, key::Down}},
      {std::string("\0\x4D\0\0\x50\0", 6), {key::Right, key::Down}},
      {"ab\r", {'a', 'b', key::Enter}},
      {std::string("x\0\x48", 3), {'x'}},                // a cut extended key is dropped
      {std::string(20, 'z'), std::vector<int>(15, 'z')}, // at most 15 keystrokes
  };
  for (const Case& c : cases) {
    kb.putkbd(c.bytes);
    EXPECT_EQ(c.keys, drain(kb)) << c.bytes.size();
  }
}

TEST(Keyboard, KeystrokesFromTheKeyTableTypeTheirKeys) {
  ScriptConsole con;
  Screen s;
  Keyboard kb(con, s);
  EXPECT_EQ(keystrokes({key::Down}), std::string("\0\x50\0", 3));
  EXPECT_EQ(keystrokes({key::Left, key::Down}), std::string("\0\x4B\0\0\x50\0", 6));
  EXPECT_EQ(keystrokes({'a', key::Enter, key::Esc}), "a\r\x1b");
  EXPECT_EQ(keystrokes({key::CtrlEnter}), ""); // no scan code: PUTKBD cannot type it
  // Every key with a scan code comes back as itself.
  for (const key::Def& d : key::table()) {
    if (!d.scan) continue;
    kb.putkbd(keystrokes({d.code}));
    EXPECT_EQ(drain(kb), std::vector<int>{d.code}) << d.name;
  }
  for (int k : {int('x'), int(' '), key::Enter, key::Esc, key::Backspace, key::Tab}) {
    kb.putkbd(keystrokes({k}));
    EXPECT_EQ(drain(kb), std::vector<int>{k}) << key::name(k);
  }
}

TEST(Keyboard, PutkbdEmptiesWhatWasWaiting) {
  ScriptConsole con;
  Screen s;
  Keyboard kb(con, s);
  con.keys({'q', 'r'});
  EXPECT_EQ('q', kb.peek());
  kb.putkbd(std::string("\0\x50\0", 3));
  EXPECT_EQ(key::Down, kb.poll());
  EXPECT_EQ('r', kb.poll()); // still with the console: typed after
  EXPECT_FALSE(kb.poll());   // nothing waits: poll does not block
}

// A mouse event reaches a waiting screen, which gives the keys it stands
// for; they come before what was typed after it. Without a screen to ask,
// and to poll and peek, it stands for nothing.
TEST(Keyboard, AMouseEventIsTheKeysTheScreenGivesForIt) {
  ScriptConsole con;
  Screen s;
  Keyboard kb(con, s);
  const int click = key::mouse(key::Mouse::Click, 8, 30);
  std::vector<key::MouseEvent> asked;
  const Keyboard::MouseKeys screen = [&asked](const key::MouseEvent& e) {
    asked.push_back(e);
    return std::vector<int>{key::Down, key::Down, key::Enter};
  };
  con.keys({'a', click, 'b', click, 'c', click});
  EXPECT_EQ('a', kb.wait(screen));
  EXPECT_EQ(key::Down, kb.wait(screen));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].what, key::Mouse::Click);
  EXPECT_EQ(asked[0].row, 8);
  EXPECT_EQ(asked[0].col, 30);
  EXPECT_EQ(key::Down, kb.wait(screen));
  EXPECT_EQ(key::Enter, kb.wait(screen));
  EXPECT_EQ('b', kb.wait(screen));
  EXPECT_EQ('c', kb.wait()) << "dropped where no screen asks";
  EXPECT_FALSE(kb.peek()) << "a mouse event is no key yet";
  EXPECT_FALSE(kb.poll()) << "and poll drops it";
  EXPECT_EQ(asked.size(), 1u);
}

// A paste reaches the procedures as one key; its text holds only printable
// characters, and a paste never lands in another paste's place.
TEST(Keyboard, APasteIsOneKeyWithItsText) {
  ScriptConsole con;
  Screen s;
  Keyboard kb(con, s);
  con.keys({'a', key::PasteStart, 'x', key::Enter, key::CtrlEnter, 'y', key::PasteEnd, key::PasteStart,
            key::PasteEnd, key::PasteEnd, 'b'});
  EXPECT_EQ('a', kb.wait());
  EXPECT_EQ(key::Paste, kb.peek());
  EXPECT_EQ(key::Paste, kb.wait());
  EXPECT_EQ("xy", kb.paste_text());
  EXPECT_EQ(key::Paste, kb.wait());
  EXPECT_EQ("", kb.paste_text());
  EXPECT_EQ('b', kb.wait()); // a stray end mark is no key

  // A paste longer than kPasteMax keeps its start.
  con.key(key::PasteStart);
  for (size_t i = 0; i < Keyboard::kPasteMax + 5; ++i)
    con.key('q');
  con.key(key::PasteEnd);
  EXPECT_EQ(key::Paste, kb.wait());
  EXPECT_EQ(std::string(Keyboard::kPasteMax, 'q'), kb.paste_text());
}

TEST(Keyboard, TheIdleRoutineRunsWhileWaiting) {
  ScriptConsole con;
  Screen s;
  Keyboard kb(con, s);
  int calls = 0;
  kb.set_idle([&] { ++calls; });
  con.keys({'a', 'b'});
  EXPECT_EQ('a', kb.wait());
  EXPECT_EQ('b', kb.wait());
  EXPECT_EQ(2, calls);
}
} // namespace

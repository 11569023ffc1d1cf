// libFuzzer target for the printer code-text decoder: any text typed into a
// printer code field (or found in a printer definition). A decoded text never
// holds a blank and never has more bytes than the text has closing marks
// ("," or ">") and other characters that stand for themselves; a number left
// open at the end adds nothing, nor do blanks after the text.
//
// Input: the text.
#include "fuzz/check.h"
#include "platform/print/code_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string out = decode_code_text(text);

  size_t marks = 0, literals = 0;
  for (char c : text) {
    if (c == ',' || c == '>')
      ++marks;
    else if (c != '<' && c != ' ' && (c < '0' || c > '9'))
      ++literals;
  }
  check(out.size() <= marks + literals, "no more bytes than closing marks and literal characters");
  check(out.find(' ') == std::string::npos, "a decoded text holds no blank");
  check(decode_code_text(text + "   ") == out, "blanks after the text change nothing");
  check(decode_code_text(text + "7") == out, "a number left open adds nothing");
  return 0;
}

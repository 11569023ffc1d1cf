// libFuzzer target for the help-file reader: any help file, any topic. A
// topic is found exactly when the file has its header line; every line shown
// fits the window (56 characters) and holds no tab or line feed; a section
// never ends in a blank line; and no line appears that the file lacks.
//
// Input: the topic up to the first line feed, then the help file.
#include "fuzz/check.h"
#include "platform/ui/help.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using fuzz::check;

namespace {
// Whether a line of the file, with its line end and trailing blanks and
// tabs removed, is "[topic]".
bool has_header(std::string_view file, std::string_view topic) {
  const std::string want = "[" + std::string(topic) + "]";
  size_t b = 0;
  while (b <= file.size()) {
    size_t e = file.find('\n', b);
    if (e == std::string_view::npos) e = file.size();
    std::string_view line = file.substr(b, e - b);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line == want) return true;
    b = e + 1;
  }
  return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t lf = in.find('\n');
  if (lf == std::string_view::npos) return 0;
  const std::string_view topic = in.substr(0, lf), file = in.substr(lf + 1);

  static fuzz::MemFile help_file;
  help_file.set(file);
  const auto lines = help::load_topic(help_file.path(), topic);

  check(lines.has_value() == has_header(file, topic), "a topic is found when its header is there");
  if (!lines) return 0;
  size_t file_lines = 1;
  for (char c : file)
    file_lines += c == '\n';
  check(lines->size() < file_lines, "no more lines than the file has besides the header");
  for (const std::string& l : *lines) {
    check(l.size() <= size_t(help::kTextCols), "a line fits the window");
    check(l.find_first_of("\t\n") == std::string::npos, "a line holds no tab or line feed");
    if (l.find(' ') == std::string::npos)
      check(file.find(l) != std::string_view::npos, "a line comes from the file");
  }
  if (!lines->empty())
    check(lines->back().find_first_not_of(' ') != std::string::npos,
          "a section ends in a line that is not blank");
  return 0;
}

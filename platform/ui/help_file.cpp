// The help file: finding it and reading one topic's lines from it.
#include "platform/ui/help.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace help {

std::string find_file(const Ui& ui) {
  namespace fs = std::filesystem;
  if (ui.help_file.find('/') != std::string::npos) {
    std::error_code ec;
    return fs::is_regular_file(ui.help_file, ec) ? ui.help_file : std::string();
  }
  for (const std::string& dir : {ui.program_dir, ui.data_dir, ui.workdir}) {
    if (dir.empty()) continue;
    fs::path p = fs::path(dir) / ui.help_file;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

namespace {
// "[Name]" -> "Name"; nothing for any other line.
std::optional<std::string_view> header_name(std::string_view line) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// A tab shows as blanks, so trailing tabs are trailing blanks: they neither
// hide a header nor make a blank line look like text.
std::string without_trailing_blanks(std::string_view line) {
  const size_t e = line.find_last_not_of(" \t");
  return e == std::string_view::npos ? std::string() : std::string(line.substr(0, e + 1));
}

// What the window shows of a line: tabs as blanks, cut to its width, without
// the blanks that the cut may leave at the end.
std::string shown_line(std::string line) {
  std::replace(line.begin(), line.end(), '\t', ' ');
  if (line.size() > size_t(kTextCols)) line.resize(size_t(kTextCols));
  return without_trailing_blanks(line);
}
} // namespace

std::optional<std::vector<std::string>> load_topic(const std::string& path, std::string_view topic) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  bool inside = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string text = without_trailing_blanks(line);
    if (auto name = header_name(text)) {
      if (inside) break;
      inside = *name == topic;
      continue;
    }
    if (inside) lines.push_back(shown_line(std::move(text)));
  }
  if (!inside) return std::nullopt;
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

} // namespace help

/*
 * Finds the help file, reads one topic out of it and shows it in a scrolling window until Esc,
 * Ctrl-Esc or Enter. show_help owns the lines and the index of the top one; draw_page paints from
 * both after each key. A missing file, a missing topic and an empty topic end alike, in the single
 * line kNoHelp.
 */
#include "platform/help.h"

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/picture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace help {

std::string find_file(const Platform& pf) {
  namespace fs = std::filesystem;
  // A name with a slash is taken as a path and is not searched for. A plain name is tried in the
  // program, data and working directories in that order, and the first regular file wins.
  if (pf.help_file.find('/') != std::string::npos) {
    std::error_code ec;
    return fs::is_regular_file(pf.help_file, ec) ? pf.help_file : std::string();
  }
  for (const std::string& dir : {pf.program_dir, pf.data_dir, pf.workdir}) {
    if (dir.empty()) continue;
    fs::path p = fs::path(dir) / pf.help_file;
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

std::string shown_line(std::string line) {
  std::replace(line.begin(), line.end(), '\t', ' ');
  // Cut by bytes, so one byte must stand for one column here.
  if (line.size() > size_t(kTextCols)) line.resize(size_t(kTextCols));
  return line;
}
} // namespace

std::optional<std::vector<std::string>> load_topic(const std::string& path, std::string_view topic) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  // Tells a topic that is there but empty (an empty list) from one that is not there (nullopt).
  // The loop leaves it true when the next header ends the topic.
  bool inside = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string text = pic::rtrim(line);
    if (auto name = header_name(text)) {
      if (inside) break;
      // The name must match exactly, upper and lower case included. Text lines in brackets cannot
      // occur inside a topic, as they would end it.
      inside = *name == topic;
      continue;
    }
    if (inside) lines.push_back(shown_line(std::move(text)));
  }
  if (!inside) return std::nullopt;
  // Blank lines before the next header only separate the topics; left in, they would lengthen the
  // scroll range.
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

} // namespace help

namespace {

void draw_frame(Window& w) {
  using namespace help;
  w.frame(1, 1, kRows, kCols, true, kFrameAttr);
  w.write(kRows - 2, 1, std::string(1, cp437::DVSR) + std::string(size_t(kCols - 2), cp437::SH) + cp437::DVSL,
          kFrameAttr);
  w.write(1, (kCols - 6) / 2 + 1, " Help ", kFrameAttr);
}

void draw_page(Window& w, const std::vector<std::string>& lines, int top) {
  using namespace help;
  for (int i = 0; i < kTextRows; ++i) {
    // Rows past the last line are written as blanks, which wipes what an earlier page left there.
    size_t n = size_t(top + i);
    w.write(kTextRow + i, kTextCol, pic::fixed(n < lines.size() ? lines[n] : std::string(), kTextCols),
            kTextAttr);
  }
  // The highest index the top line can have with the page still full: 30 lines on a page of 18
  // rows give 12. It is 0 when the text fits, and then no scroll hint is shown.
  int last_top = std::max(0, int(lines.size()) - kTextRows);
  // Arrows on the right frame say there is more above or below.
  w.write(kTextRow, kCols, std::string(1, top > 0 ? cp437::ARROW_UP : cp437::DV), kFrameAttr);
  w.write(kTextRow + kTextRows - 1, kCols, std::string(1, top < last_top ? cp437::ARROW_DOWN : cp437::DV),
          kFrameAttr);
  std::string hint = "Esc to close";
  if (last_top > 0)
    hint += std::string("   ") + cp437::ARROW_UP + cp437::ARROW_DOWN + " PgUp PgDn Home End to scroll";
  w.write(kRows - 1, kTextCol, pic::fixed(hint, kTextCols), kHintAttr);
}
} // namespace

void show_help(Platform& pf, std::string_view topic) {
  using namespace help;
  std::vector<std::string> lines;
  if (auto t = load_topic(find_file(pf), topic); t && !t->empty())
    lines = std::move(*t);
  else
    lines = {kNoHelp};

  CursorHidden cursor(pf.screen);
  Window w(pf.screen, kRow, kCol, kRows, kCols, kTextAttr, false);
  draw_frame(w);
  // The lines do not change while the window is open, so this limit is worked out once. Each move
  // below is clamped between 0 and it.
  const int last_top = std::max(0, int(lines.size()) - kTextRows);
  int top = 0;
  for (;;) {
    draw_page(w, lines, top);
    int k = pf.kbd.wait();
    switch (k) {
    case key::Esc:
    case key::CtrlEsc:
    case key::Enter: return;
    case key::Up: top = std::max(0, top - 1); break;
    case key::Down: top = std::min(last_top, top + 1); break;
    case key::PgUp: top = std::max(0, top - kTextRows); break;
    case key::PgDn: top = std::min(last_top, top + kTextRows); break;
    case key::Home:
    case key::CtrlHome:
    case key::CtrlPgUp: top = 0; break;
    case key::End:
    case key::CtrlEnd:
    case key::CtrlPgDn: top = last_top; break;
    default: break;
    }
  }
}

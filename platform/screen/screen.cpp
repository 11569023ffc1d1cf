/*
 * Keeps a grid of character cells in memory, counted from row 1 and column 1, and lays windows
 * over it. Drawing calls clip to the grid and pass a given colour through shown(), which applies
 * the override and the colour map before the cell is stored. save() and restore() copy rectangles
 * without translating them again; scroll() and Window rest on them. A window puts back what it
 * covered when destroyed, so overlapping windows must go in reverse order of opening.
 */
#include "platform/screen/screen.h"

#include "platform/text/cp437.h"

#include <algorithm>

ColorMap default_colors() {
  ColorMap m{};
  for (int i = 0; i < 32; ++i)
    m[i] = uint8_t(i);
  return m;
}

// Foreground and blink together pick one of 32 entries; the background picks one of the first 8,
// of which only three bits count. With map[14] = 12 and map[1] = 4, attribute 0x1E (14 on 1)
// becomes 0x4C (12 on 4).
uint8_t translate_attr(const ColorMap& map, uint8_t attr) {
  int fg = attr & 0x0F;
  int blink = (attr >> 7) & 1;
  int bg = (attr >> 4) & 0x07;
  uint8_t e = map[fg + 16 * blink];
  uint8_t out_fg = e & 0x0F;
  uint8_t out_blink = (e >> 4) & 1;
  uint8_t out_bg = map[bg] & 0x07;
  return uint8_t(out_blink << 7 | out_bg << 4 | out_fg);
}

Screen::Screen() : map_(default_colors()) { cells_.fill(Cell{' ', 0x07}); }

uint8_t Screen::shown(uint8_t attr) const {
  if (override_) return translate_attr(map_, *override_);
  return translate_attr(map_, attr);
}

void Screen::write(int row, int col, std::string_view text, int attr) {
  if (row < 1 || row > Rows) return;
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + int(i);
    // Text that starts left of the screen loses its head: "ABCD" at column -1 shows "CD" from
    // column 1.
    if (c < 1) continue;
    if (c > Cols) break;
    Cell& cell = cells_[(row - 1) * Cols + (c - 1)];
    cell.ch = uint8_t(text[i]);
    if (attr != kKeepColour) cell.attr = shown(uint8_t(attr));
  }
  touch();
}

void Screen::fill(int row, int col, int rows, int cols, uint8_t ch, int attr) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (inside(r, c)) {
        Cell& cell = cells_[(r - 1) * Cols + (c - 1)];
        cell.ch = ch;
        if (attr != kKeepColour) cell.attr = shown(uint8_t(attr));
      }
  touch();
}

void Screen::recolour(int row, int col, int rows, int cols, uint8_t attr) {
  uint8_t a = shown(attr);
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (inside(r, c)) cells_[(r - 1) * Cols + (c - 1)].attr = a;
  touch();
}

void Screen::invert(int row, int col, int rows, int cols) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (inside(r, c)) {
        Cell& cell = cells_[(r - 1) * Cols + (c - 1)];
        // The stored attribute is changed as it stands; going through shown() would translate it a
        // second time.
        cell.attr = reversed(cell.attr);
      }
  touch();
}

// Positive n moves the content up, negative n down: with 4 rows and n = 1, rows 2 to 4 move to 1
// to 3 and row 4 turns blank. Reading from a saved copy keeps overlapping rows intact.
void Screen::scroll(int row, int col, int rows, int cols, int n, int attr) {
  if (n == 0 || rows <= 0) return;
  std::vector<Cell> area = save(row, col, rows, cols);
  Cell blank{' ', attr == kKeepColour ? uint8_t(0x07) : shown(uint8_t(attr))};
  std::vector<Cell> out(area.size(), blank);
  for (int r = 0; r < rows; ++r) {
    int from = r + n;
    if (from < 0 || from >= rows) continue;
    std::copy_n(area.begin() + from * cols, cols, out.begin() + r * cols);
  }
  restore(row, col, rows, cols, out);
}

Cell Screen::cell(int row, int col) const {
  if (!inside(row, col)) return Cell{};
  return cells_[(row - 1) * Cols + (col - 1)];
}

void Screen::set_cell(int row, int col, Cell c) {
  if (!inside(row, col)) return;
  cells_[(row - 1) * Cols + (col - 1)] = c;
  touch();
}

std::string Screen::text(int row, int col, int len) const {
  std::string s;
  for (int c = col; c < col + len; ++c)
    s += char(cell(row, c).ch);
  return s;
}

std::vector<Cell> Screen::save(int row, int col, int rows, int cols) const {
  std::vector<Cell> v;
  v.reserve(size_t(std::max(rows, 0) * std::max(cols, 0)));
  // Places off the screen are stored too, as default cells, so that restore() finds each cell at
  // the same index when given the same rectangle.
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      v.push_back(cell(r, c));
  return v;
}

void Screen::restore(int row, int col, int rows, int cols, const std::vector<Cell>& cells) {
  size_t i = 0;
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c) {
      if (i >= cells.size()) return;
      if (inside(r, c)) cells_[(r - 1) * Cols + (c - 1)] = cells[i];
      ++i;
    }
  touch();
}

std::string Screen::dump() const {
  std::string out;
  for (int r = 1; r <= Rows; ++r) {
    for (int c = 1; c <= Cols; ++c)
      out += cp437::to_utf8(cell(r, c).ch);
    out += '\n';
  }
  return out;
}

Window::Window(Screen& s, int row, int col, int rows, int cols, int base_attr, bool shadow)
    : s_(s), row_(row), col_(col), rows_(rows), cols_(cols), base_(uint8_t(base_attr)), shadow_(shadow),
      under_(s.save(row, col, rows, cols)) {
  clear();
}

void Window::clear() {
  if (!shadow_) {
    s_.fill(row_, col_, rows_, cols_, ' ', base_);
    return;
  }
  // Shadow cells show what lies beneath, recoloured.
  s_.restore(row_, col_, rows_, cols_, under_);
  s_.fill(row_, col_, rows_ - 1, cols_ - 1, ' ', base_);
  s_.recolour(row_ + rows_ - 1, col_ + 1, 1, cols_ - 1, 0x08);
  s_.recolour(row_ + 1, col_ + cols_ - 1, rows_ - 1, 1, 0x08);
}

void Window::frame(int r, int c, int rows, int cols, bool double_line, int attr) {
  char tl = double_line ? cp437::DTL : cp437::STL, tr = double_line ? cp437::DTR : cp437::STR;
  char bl = double_line ? cp437::DBL : cp437::SBL, br = double_line ? cp437::DBR : cp437::SBR;
  char h = double_line ? cp437::DH : cp437::SH, v = double_line ? cp437::DV : cp437::SV;
  std::string line(size_t(std::max(cols - 2, 0)), h);
  write(r, c, std::string(1, tl) + line + tr, attr);
  for (int i = 1; i < rows - 1; ++i) {
    write(r + i, c, std::string(1, v), attr);
    write(r + i, c + cols - 1, std::string(1, v), attr);
  }
  write(r + rows - 1, c, std::string(1, bl) + line + br, attr);
}

Window::~Window() { s_.restore(row_, col_, rows_, cols_, under_); }

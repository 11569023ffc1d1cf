// The virtual 25 x 80 text screen: the truth that the terminal backend renders
// and that tests read back. Rows and columns count from 1. Every attribute
// written passes the colour map (or is replaced by the colour override).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

using ColorMap = std::array<uint8_t, 32>;

// The identity map: every colour shown as itself.
ColorMap default_colors();

// Translate an attribute byte (bg bits 4-6, blink bit 7, fg bits 0-3) through
// a colour map.
uint8_t translate_attr(const ColorMap& map, uint8_t attr);

// Attribute helper: foreground on background.
constexpr uint8_t attr_of(int fg, int bg) { return uint8_t((bg & 7) << 4 | (fg & 15)); }
// The same colours with foreground and background swapped (blink dropped).
constexpr uint8_t reversed(uint8_t a) { return uint8_t(((a & 0x07) << 4) | ((a >> 4) & 0x07)); }

// A value for "take the colour already on the screen".
constexpr int kKeepColour = -1;

class Screen {
public:
  static constexpr int Rows = 25;
  static constexpr int Cols = 80;

  Screen();

  void set_map(const ColorMap& m) { map_ = m; }
  const ColorMap& map() const { return map_; }
  void set_override(std::optional<uint8_t> a) { override_ = a; }
  std::optional<uint8_t> override_attr() const { return override_; }

  // The attribute a write of `attr` actually stores.
  uint8_t shown(uint8_t attr) const;

  // Write CP437 bytes at a position, clipped to the screen. attr may be
  // kKeepColour to leave the colours there.
  void write(int row, int col, std::string_view text, int attr);
  void fill(int row, int col, int rows, int cols, uint8_t ch, int attr);
  // Recolour an area, keeping its characters (shadows, selection bars).
  void recolour(int row, int col, int rows, int cols, uint8_t attr);
  // Swap foreground and background of an area as stored (no map applied).
  void invert(int row, int col, int rows, int cols);
  // Scroll an area by n lines (n > 0 up, n < 0 down); the lines that come in
  // are blanks in attr.
  void scroll(int row, int col, int rows, int cols, int n, int attr);

  Cell cell(int row, int col) const;
  void set_cell(int row, int col, Cell c);
  std::string text(int row, int col, int len) const;
  uint8_t attr_at(int row, int col) const { return cell(row, col).attr; }

  std::vector<Cell> save(int row, int col, int rows, int cols) const;
  void restore(int row, int col, int rows, int cols, const std::vector<Cell>& cells);

  void set_cursor(int row, int col) {
    cursor_row_ = row;
    cursor_col_ = col;
    touch();
  }
  void show_cursor(bool on) {
    cursor_on_ = on;
    touch();
  }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_on() const { return cursor_on_; }

  // Insert mode shows a block cursor in the terminal.
  void set_insert_cursor(bool on) { insert_cursor_ = on; }
  bool insert_cursor() const { return insert_cursor_; }

  // Bumped on every change, so a renderer can skip idle frames.
  uint64_t generation() const { return generation_; }

  // The whole screen as 25 lines of UTF-8 text (for tests and logs).
  std::string dump() const;

private:
  void touch() { ++generation_; }
  bool inside(int row, int col) const { return row >= 1 && row <= Rows && col >= 1 && col <= Cols; }

  std::array<Cell, Rows * Cols> cells_{};
  ColorMap map_;
  std::optional<uint8_t> override_;
  int cursor_row_ = 1, cursor_col_ = 1;
  bool cursor_on_ = false;
  bool insert_cursor_ = false;
  uint64_t generation_ = 0;
};

// An open window: saves what lies beneath, clears its area to the base colour
// and draws its shadow; restores the screen when it goes out of scope.
// Positions inside the window count from 1. With a shadow, the last row (from
// column 2) and the last column (from row 2) keep the characters beneath and
// are recoloured dark grey on black; the rest is the window's own area.
class Window {
public:
  Window(Screen& s, int row, int col, int rows, int cols, int base_attr, bool shadow);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  int row() const { return row_; }
  int col() const { return col_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  uint8_t base_attr() const { return base_; }
  Screen& screen() { return s_; }

  // Repaint the background and shadow (after the colour map changed).
  void clear();

  void write(int r, int c, std::string_view text, int attr) {
    s_.write(row_ + r - 1, col_ + c - 1, text, attr);
  }
  // A frame of rows x cols with its top-left corner at (r, c), in double or
  // single line-drawing characters.
  void frame(int r, int c, int rows, int cols, bool double_line, int attr);
  void fill(int r, int c, int rows, int cols, uint8_t ch, int attr) {
    s_.fill(row_ + r - 1, col_ + c - 1, rows, cols, ch, attr);
  }

private:
  Screen& s_;
  int row_, col_, rows_, cols_;
  uint8_t base_;
  bool shadow_;
  std::vector<Cell> under_;
};

// Hides the cursor while it lives; puts it back where and as it was.
class CursorHidden {
public:
  explicit CursorHidden(Screen& s) : s_(s), on_(s.cursor_on()), row_(s.cursor_row()), col_(s.cursor_col()) {
    s_.show_cursor(false);
  }
  ~CursorHidden() {
    s_.set_cursor(row_, col_);
    s_.show_cursor(on_);
  }
  CursorHidden(const CursorHidden&) = delete;
  CursorHidden& operator=(const CursorHidden&) = delete;

private:
  Screen& s_;
  bool on_;
  int row_, col_;
};

// The screen engine: declared screens (tables of items) and the input loop
// that walks them. A procedure declares its screen once as a table, opens it
// with a data buffer whose fields the entry and choice fields edit, and then
// calls accept() over and over: each call lets the user work until a field is
// completed or an alerted key is pressed.
//
// Fields (entry, choice, pause, list, menu) are numbered 1, 2, ... in table
// order; texts, frames, areas and display fields are not counted. An entry
// field without a picture is an invisible stop: it completes at once.
#pragma once
#include "platform/screen/keys.h"
#include "platform/ui/ui.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class ItemKind {
  Text,    // text at row, col (CP437 bytes); attr may be kKeepColour
  Area,    // rows x cols of one character (text[0], blank when null)
  Box,     // a frame of rows x cols; text = "double" or "single"
  HLine,   // a line `width` wide: text holds 3 chars: left end, fill, right end
  Display, // a display field; its value set by show() or from its variable
  Entry,   // an entry field (no picture: an invisible stop)
  Choice,  // a choice of texts placed on the screen; the chosen text is stored
  Pause,   // waits for one key; an optional text is shown
  List,    // the selection bar of a scrolling list of `height` rows
  HMenu,   // a horizontal menu bar; items in `choices`
  VMenu,   // a vertical pull-down; items one per row from row, col
};

enum class Pic {
  None,    // invisible stop (entry) / plain text (display)
  Text,    // text of `width`
  Number,  // digits, right-aligned, blanks for leading zeros
  Commas,  // the same with thousands commas
  DateMdy, // month/day/year, blank for the month's leading zero
  Pattern, // `pattern`: # is a digit, anything else a literal
};

struct Picture {
  Pic kind = Pic::None;
  const char* pattern = nullptr;
};

// Entry field attributes.
enum : unsigned {
  kRequired = 1,      // cannot be left blank with Enter
  kUpper = 2,         // typed letters stored as capitals
  kLeft = 4,          // leading blanks removed on completion
  kNumLock = 8,       // Num Lock on while edited (terminals have no Num Lock: no effect)
  kAutoSkip = 16,     // moving past the last position completes the field
  kInsert = 32,       // insert mode while edited (default overwrite)
  kRev = 64,          // edited in its colour reversed instead of the highlight colour
  kNoShowValue = 128, // choice: the field position does not show the value
  kShowLabel = 256,   // choice: the field position shows the highlighted choice's label
  kWheel = 512,       // the mouse wheel over this item is Up or Down, three of them
};

enum class VarType { None, Str, Byte, Short, Long };

// Where a field's variable lies in the screen's data buffer.
struct VarRef {
  VarType type = VarType::None;
  uint16_t offset = 0;
  uint16_t width = 0;
};

#define VAR_STR(T, f) (VarRef{VarType::Str, uint16_t(offsetof(T, f)), uint16_t(sizeof(T::f))})
#define VAR_BYTE(T, f) (VarRef{VarType::Byte, uint16_t(offsetof(T, f)), 1})
#define VAR_SHORT(T, f) (VarRef{VarType::Short, uint16_t(offsetof(T, f)), 2})
#define VAR_LONG(T, f) (VarRef{VarType::Long, uint16_t(offsetof(T, f)), 4})

struct ChoiceText {
  int row, col;
  const char* text;
  int attr = kKeepColour + 0;    // kKeepColour: the item's choice colour
  const char* label = nullptr;   // shown at the field position (kShowLabel)
  int hi_attr = kKeepColour + 0; // its colour while highlighted; kKeepColour: the item's
};

struct Item {
  ItemKind kind;
  int row = 0, col = 0;
  int width = 0;  // fields: width; Area, Box: columns; HLine: length
  int height = 0; // Area, Box: rows; List: rows
  int attr = kKeepColour;
  const char* text = nullptr;
  Picture pic{};
  unsigned flags = 0;
  VarRef var{};
  std::vector<ChoiceText> choices{};
  bool wrap = false;          // choice fields that go round at their ends
  const char* help = nullptr; // the field's own help topic
  int id = 0;                 // names a display field (show) or a field (number_of)
  int choice_attr = kKeepColour;
  int hi_attr = 0x70; // edit highlight, highlighted choice, selection bar
};

struct ScreenDecl {
  int row = 1, col = 1; // row 0: placed near the cursor
  int rows = 25, cols = 80;
  int attr = 0x07;
  bool shadow = false;
  const char* help = nullptr;
  std::vector<Item> items;
};

class ScreenRun {
public:
  // Open the screen: a window over what lies beneath (restored when the run
  // ends), its items drawn, the variables of `data` shown in their fields.
  ScreenRun(Ui& ui, const ScreenDecl& d, void* data = nullptr);
  ~ScreenRun();
  ScreenRun(const ScreenRun&) = delete;
  ScreenRun& operator=(const ScreenRun&) = delete;

  // Let the user work until a field completes or an alerted key is pressed.
  // Returns the completed field's number (or the current field for an alert).
  int accept();
  int field() const { return field_; } // the field last completed
  int key() const { return key_; }     // the key that ended accept()
  int current() const { return cur_; } // the field accept() works on next
  int fields() const { return int(fields_.size()); }

  void select(int n); // work on field n next
  void select_previous() { select(cur_ > 1 ? cur_ - 1 : 1); }
  void select_next() { select(cur_ < fields() ? cur_ + 1 : 1); }
  // Complete the screen: every field from the current one completes as if
  // Enter were pressed, without waiting, until the last one, a field fails
  // its own edit, or stop_complete() is called.
  void complete() { completing_ = true; }
  void stop_complete() { completing_ = false; }
  bool completing() const { return completing_; }

  void display(int n = 0); // show variables in their fields (0 = all)
  void update(int n = 0);  // copy fields into their variables (0 = all)
  void erase(int n = 0);   // blank fields and their variables (0 = all)
  // Show a text in display field `id` (cut and padded to its width).
  void show(int id, const std::string& text);

  // Key alerts: keys that end the wait on any field (at most 16 entries).
  void alert(int key);
  void alert(int from, int to);
  void clear_alerts() { alerts_.clear(); }

  // Menus: the highlighted item (1..n) of a menu field.
  int menu_choice(int n) const;
  void set_menu_choice(int n, int choice);
  // Choice fields: the highlighted choice (1..n).
  int choice_index(int n) const;

  // Lists: rows filled and the bar's row (1..height).
  void set_list(int n, int filled, int bar);
  int list_bar(int n) const;
  int list_filled(int n) const;
  // Scroll the list rows by k (k > 0 up, k < 0 down).
  void scroll_list(int n, int k);
  // Write a text in a list row (window columns from the item's column).
  void list_row(int n, int row, int col_offset, const std::string& text);

  // Screen positions of the window.
  Window& window() { return *win_; }
  int row() const { return win_->row(); }
  int col() const { return win_->col(); }
  void write(int r, int c, std::string_view text, int attr) { win_->write(r, c, text, attr); }
  // Draw the screen's items again (after the colour map changed).
  void redraw();
  void hide_cursor(bool hidden = true) { hide_cursor_ = hidden; }
  // Put the cursor at a window position while a list or menu waits.
  void park_cursor(int r, int c) {
    park_row_ = r;
    park_col_ = c;
  }

  const Item& item(int n) const { return *fields_.at(size_t(n - 1)); }
  // The number of the field that the table names `id` (0: none), so that a
  // procedure names its fields instead of counting them.
  int number_of(int id) const;

private:
  struct Edit;
  int wait_key();
  // The keys a mouse event stands for on this screen, waiting on its
  // current field (mouse_keys.cpp).
  std::vector<int> mouse_keys(const key::MouseEvent& e);
  bool alerted(int k) const;
  // Field handlers: return true when the field completed (key_ set), false
  // when the focus moved without completing (cur_ changed) or an alert.
  enum class Outcome { Completed, Moved, Alert };
  Outcome run_entry(int n);
  Outcome run_choice(int n);
  Outcome run_pause(int n);
  Outcome run_list(int n);
  Outcome run_menu(int n);
  Outcome back_up(int n);
  Outcome complete_field(int n, int k);
  bool store_entry(int n, const std::string& text); // false: refused (beep)
  std::string value_text(const Item& it) const;     // the variable, formatted
  void set_var_text(const Item& it, const std::string& text);
  void draw_item(const Item& it);
  void draw_field(int n, bool active);
  void draw_choices(int n, int highlighted, bool active);
  void draw_menu(int n, bool active);
  void draw_list_bar(int n, bool on);
  void help(int n);
  int initial_choice(int n) const;

  Ui& ui_;
  const uint64_t serial_;
  const ScreenDecl& d_;
  uint8_t* data_;
  std::unique_ptr<Window> win_;
  std::vector<const Item*> fields_;
  std::vector<bool> visited_;
  std::vector<int> menu_choice_, choice_idx_, list_filled_, list_bar_;
  std::vector<std::pair<int, int>> alerts_;
  int cur_ = 1, field_ = 0, key_ = 0, move_key_ = key::Enter;
  int pending_field_ = 0; // an entry left by an alert with its edited text
  std::string pending_text_;
  bool completing_ = false;
  bool hide_cursor_ = true;
  int park_row_ = 0, park_col_ = 0;
};

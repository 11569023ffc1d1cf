// The page of a scrolling list: the rows now shown, read from a file in key
// order a few at a time. The list knows nothing of the file: its source
// positions a cursor relative to a row it has shown and reads on from there,
// so every move costs at most one page of reads whatever the file's size.
//
// A Row has an `int32_t recno` (its record number) by which the page finds
// it again; everything else in it is the list's own.
#pragma once
#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "platform/ui/engine.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

template <class Row> class PageList {
public:
  // Where the source puts its cursor: before the first row of the order,
  // after its last, just before a given row, or just after it.
  enum class Seek { First, Last, At, After };
  struct Source {
    std::function<void(Seek, const Row*)> seek;
    // Read the row after (forward) or before the cursor and move past it;
    // false when there is none (the end, or a row that is not the list's).
    std::function<bool(bool forward, Row&)> read;
    // The first row after `from` in the order, going round past the end
    // (`from` itself last), that holds `text`; false when none does. Empty:
    // the list cannot find.
    std::function<bool(const Row& from, const std::string& text, Row& found)> find;
  };

  explicit PageList(int capacity, Source src = {}) : source(std::move(src)), capacity_(capacity) {}

  Source source;
  std::vector<Row> rows; // at most capacity, in screen order
  int bar = 1;           // the highlighted row, 1..capacity

  int capacity() const { return capacity_; }
  bool empty() const { return rows.empty(); }
  Row& highlighted() { return rows[size_t(std::clamp(bar, 1, int(rows.size())) - 1)]; }

  // The first page; the bar on row 1.
  void first_page() {
    rows.clear();
    source.seek(Seek::First, nullptr);
    append(capacity_);
    bar = 1;
  }
  // The last page; the bar on its last row.
  void last_page() {
    rows.clear();
    source.seek(Seek::Last, nullptr);
    prepend(capacity_);
    bar = std::max(1, int(rows.size()));
  }
  // The page starting with `from` (or what follows it when it is gone); the
  // last page when nothing follows. The bar keeps its row number.
  void page_from(const Row& from) {
    const Row start = from;
    rows.clear();
    source.seek(Seek::At, &start);
    append(capacity_);
    if (rows.empty()) last_page();
  }
  // The page starting with `row`, the bar on it; when fewer than a page
  // follow it, the last page, the bar still on it.
  void page_at(const Row& row) {
    const Row at = row;
    page_from(at);
    bar = 1;
    if (int(rows.size()) < capacity_) {
      last_page();
      highlight(at.recno);
    }
  }
  // Find `text` from the highlighted row on: the page at the row found, as
  // page_at() builds it. False when no row holds it; the page stays.
  bool find(const std::string& text) {
    Row found{};
    if (rows.empty() || !source.find || !source.find(highlighted(), text, found)) return false;
    page_at(found);
    return true;
  }
  // The page starting again from its own first row.
  void rebuild() {
    if (rows.empty()) return first_page();
    const int keep = bar;
    page_from(rows.front());
    bar = keep;
  }
  // The page starting one row before `entry`, with `entry` highlighted when
  // it is on the page, so that it keeps a row above it for context. An entry
  // at the start of the order starts the page itself.
  void page_around(const Row& entry) {
    const Row at = entry;
    Row before;
    source.seek(Seek::At, &at);
    const bool has_before = source.read(false, before);
    page_from(has_before ? before : at);
    highlight(at.recno);
  }
  // Put the bar on the row of record `recno` if it is on the page.
  bool highlight(int32_t recno) {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].recno == recno) {
        bar = int(i) + 1;
        return true;
      }
    return false;
  }

  // Down on the last row: the row after it comes in at the bottom.
  void down_one() {
    if (rows.empty()) return;
    source.seek(Seek::After, &rows.back());
    if (append(1)) bar = int(rows.size());
  }
  // Up on the first row: the row before it comes in at the top.
  void up_one() {
    if (rows.empty()) return;
    source.seek(Seek::At, &rows.front());
    prepend(1);
    bar = 1;
  }
  // Up to a page of rows after the last one; the bar keeps its row number.
  void page_down() {
    if (rows.empty()) return;
    source.seek(Seek::After, &rows.back());
    append(capacity_);
  }
  void page_up() {
    if (rows.empty()) return;
    source.seek(Seek::At, &rows.front());
    prepend(capacity_);
  }

  // The moves every list shares, for the keys the screen hands back when the
  // bar would leave the page. False for any other key.
  bool move(int k) {
    switch (k) {
    case key::Down: down_one(); return true;
    case key::Up: up_one(); return true;
    case key::PgDn: page_down(); return true;
    case key::PgUp: page_up(); return true;
    case key::CtrlPgDn: last_page(); return true;
    case key::CtrlPgUp: first_page(); return true;
    default: return false;
    }
  }

  // Draw the page into list field `field` of `s`, `width` columns a row,
  // blank rows below the last, and place the bar.
  void show(ScreenRun& s, int field, int width, const std::function<std::string(const Row&)>& text) {
    for (int i = 0; i < capacity_; ++i)
      s.list_row(field, i + 1, 0,
                 i < int(rows.size()) ? text(rows[size_t(i)]) : std::string(size_t(width), ' '));
    bar = std::clamp(bar, 1, std::max(1, int(rows.size())));
    s.set_list(field, int(rows.size()), bar);
  }

private:
  // Read on from the cursor, appending up to n rows (the top row scrolls off
  // a full page). Returns the number read.
  int append(int n) {
    for (int i = 0; i < n; ++i) {
      Row r{};
      if (!source.read(true, r)) return i;
      rows.push_back(r);
      if (int(rows.size()) > capacity_) rows.erase(rows.begin());
    }
    return n;
  }
  // Read back from the cursor, inserting up to n rows at the top.
  int prepend(int n) {
    for (int i = 0; i < n; ++i) {
      Row r{};
      if (!source.read(false, r)) return i;
      rows.insert(rows.begin(), r);
      if (int(rows.size()) > capacity_) rows.pop_back();
    }
    return n;
  }

  int capacity_;
};

// A list's find: F3 asks for a text and finds the next row that holds it;
// F3 again (the bar still where the last find left it) and Shift-F3 find
// the next with the same text.
struct ListFind {
  std::string text;     // the text given last
  bool showing = false; // the list shows the find (until a key it acts on)
  int32_t at = 0;       // the record the bar stood on after the last find

  static bool is_key(int k) { return k == key::F(3) || k == key::ShiftF(3); }
  // Does key `k` ask for the text before finding, the bar on `recno`?
  bool asks(int k, int32_t recno) const {
    return text.empty() || (k == key::F(3) && !(showing && at == recno));
  }

  // Ask for the text in `prompt`, a screen of one text entry whose variable
  // starts its data; the text given last is offered. False when the user
  // leaves the question (Esc, Ctrl-Esc) or gives no text; Enter and F3 take
  // it.
  bool ask(Ui& ui, const ScreenDecl& prompt) {
    const Item& entry = prompt.items.at(0);
    std::string var = pic::fixed(text, entry.var.width);
    int k;
    {
      ScreenRun s(ui, prompt, var.data());
      for (int alerted : {key::Esc, key::CtrlEsc, key::F(3), key::ShiftF(3)})
        s.alert(alerted);
      s.accept();
      s.update();
      k = s.key();
    }
    const std::string given = pic::trim(var);
    if (k == key::Esc || k == key::CtrlEsc || given.empty()) return false;
    text = given;
    return true;
  }
};

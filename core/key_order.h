// The rows of a scrolling list read in one key order of a keyed file: the
// source a page list (platform/ui/page_list.h) reads its pages through.
#pragma once
#include "core/app.h"
#include "core/core.h"
#include "platform/base/errors.h"
#include "platform/store/keyed_file.h"
#include "platform/text/text_lines.h"
#include "platform/ui/page_list.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>

// What a list finds by: for a text, the test of a record that holds it.
using FindBy = std::function<KeyedFile::RecordTest(const std::string& text)>;

// A field that a find looks at: where it lies in the record.
struct Looked {
  size_t offset;
  int width;
};
// Does the record hold the matcher's text (case ignored) in one of `fields`?
inline bool holds_in(const LineMatcher& m, const void* rec, std::span<const Looked> fields) {
  const auto* p = static_cast<const char*>(rec);
  for (const Looked& f : fields)
    if (m.in(p + f.offset, size_t(f.width))) return true;
  return false;
}

// `key_of(row)` gives a record buffer (Rec) holding the row's key value;
// `row_of(rec)` the row of a record just read, the file standing on it. A
// failed positioning or read, other than at the end of the key, is
// unexpected: CHKERR at `where`. With `find_by` the list can find.
template <class Rec, class Row, class KeyOf, class RowOf>
typename PageList<Row>::Source key_order(App& app, KeyedFile& f, int key, KeyOf key_of, RowOf row_of,
                                         std::string where, FindBy find_by = {}) {
  using Seek = typename PageList<Row>::Seek;
  auto seek = [&app, &f, key, key_of, where](Seek s, const Row* row) {
    switch (s) {
    case Seek::First: f.set(key); break;
    case Seek::Last: {
      Rec high;
      KeyedFile::clear(f.decl(), &high, KeyedFile::Fill::High);
      f.set(key, &high, std::numeric_limits<int32_t>::max());
      break;
    }
    case Seek::At:
    case Seek::After: {
      const Rec k = key_of(*row);
      f.set(key, &k, s == Seek::At ? row->recno : row->recno + 1);
      break;
    }
    }
    CHKERR(app, where);
  };
  auto read = [&app, &f, row_of, where](bool forward, Row& out) {
    Rec r;
    if (forward)
      f.next(&r);
    else
      f.previous(&r);
    if (app.pf.err.failed()) {
      if (app.pf.err.code != err::RecordNotAvailable) CHKERR(app, where);
      return false;
    }
    out = row_of(r);
    return true;
  };
  if (!find_by) return {seek, read, {}};
  auto find = [&app, &f, key, key_of, row_of, where, find_by](const Row& from, const std::string& text,
                                                              Row& found) {
    const Rec k = key_of(from);
    Rec r;
    f.find(key, &k, from.recno + 1, find_by(text), &r);
    if (app.pf.err.failed()) {
      if (app.pf.err.code != err::RecordNotAvailable) CHKERR(app, where);
      return false;
    }
    found = row_of(r);
    return true;
  };
  return {seek, read, find};
}

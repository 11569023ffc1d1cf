// What the parts of the screen engine (engine.cpp opening and drawing a
// screen, engine_loop.cpp the accept loop and its fields, entry_field.cpp the
// entry field) share about the items of a screen.
#pragma once
#include "platform/ui/engine.h"

#include <cstring>

namespace engine_item {

inline bool is_stop(const Item& it) { return it.kind == ItemKind::Entry && it.pic.kind == Pic::None; }

inline int menu_count(const Item& it) { return int(it.choices.size()); }

inline int field_width(const Item& it) {
  if (it.pic.kind == Pic::Pattern && it.pic.pattern) return int(std::strlen(it.pic.pattern));
  if (it.pic.kind == Pic::DateMdy) return 8;
  return it.width;
}

} // namespace engine_item

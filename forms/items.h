// Builders for the items of the forms' screen tables: every form draws its
// texts in the window colour and edits its fields white on black.
#pragma once
#include "platform/ui/engine.h"

namespace form_items {
constexpr int kWindow = 0x0B, kFieldColour = 0x0F;

inline Item text(int row, int col, const char* t, int attr = kWindow) {
  return {.kind = ItemKind::Text, .row = row, .col = col, .attr = attr, .text = t};
}
inline Item display(int row, int col, int width, int id, int attr) {
  return {.kind = ItemKind::Display, .row = row, .col = col, .width = width, .attr = attr, .id = id};
}
// A text entry as wide as its variable.
inline Item entry(int row, int col, VarRef var, unsigned flags, const char* help = nullptr) {
  return {.kind = ItemKind::Entry,
          .row = row,
          .col = col,
          .width = var.width,
          .attr = kFieldColour,
          .pic = {Pic::Text},
          .flags = flags,
          .var = var,
          .help = help};
}
// A field the form's procedures refer to, named by `id`.
inline Item named(int id, Item it) {
  it.id = id;
  return it;
}
// The invisible first and last stops, and the delete confirmation.
inline Item stop(int row, int col) { return {.kind = ItemKind::Entry, .row = row, .col = col}; }
inline Item confirm(int row, int col) { return {.kind = ItemKind::Pause, .row = row, .col = col}; }
} // namespace form_items

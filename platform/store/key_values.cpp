/*
 * Turns record bytes into comparable key values and checks key layouts. is_blank() judges the
 * values that of() makes. of() reads at the declared offset without a bounds check, so a
 * declaration must satisfy fit() before its records are read.
 */
#include "platform/store/key_values.h"

#include <cstring>

namespace keyval {

Value of(const KeyDecl& k, const void* rec) {
  const auto* p = static_cast<const unsigned char*>(rec) + k.offset;
  Value v;
  switch (k.type) {
  case FieldType::String:
    v.bytes.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(k.width));
    for (char& c : v.bytes)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    break;
  case FieldType::Long: {
    int32_t x;
    // Copied bytewise, since a number field may lie at an unaligned offset.
    std::memcpy(&x, p, sizeof x);
    v = {true, x, {}};
    break;
  }
  case FieldType::Short: {
    int16_t x;
    std::memcpy(&x, p, sizeof x);
    v = {true, x, {}};
    break;
  }
  case FieldType::Byte: v = {true, *p, {}}; break;
  }
  return v;
}

bool is_blank(const Value& v) {
  if (v.number) return v.n == 0;
  for (char c : v.bytes)
    if (c != ' ' && c != '\0') return false;
  return true;
}

namespace {
const char* type_letter(FieldType t) {
  switch (t) {
  case FieldType::String: return "S";
  case FieldType::Long: return "L";
  case FieldType::Short: return "H";
  case FieldType::Byte: return "B";
  }
  return "?";
}
} // namespace

std::string signature(const FileDecl& d) {
  std::string s;
  for (const KeyDecl& k : d.keys) {
    // A unique Long at offset 4 that omits blanks gives L@4+4UO; and the order of the keys counts
    // too.
    s += type_letter(k.type);
    s += "@" + std::to_string(k.offset) + "+" + std::to_string(k.width);
    s += k.unique ? "U" : "D";
    s += k.omit_blank ? "O;" : "I;";
  }
  return s;
}

bool fit(const FileDecl& d) {
  for (const KeyDecl& k : d.keys) {
    // A number key must declare its type's own width: a Long of width 2 is refused.
    int w = is_number_type(k.type) ? number_width(k.type) : k.width;
    if (k.offset < 0 || k.width != w || k.width <= 0 || k.offset + k.width > d.reclen) return false;
  }
  return d.reclen > 0;
}

} // namespace keyval

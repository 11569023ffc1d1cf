// What a key holds for one record, whatever keeps the files: the folded bytes
// of a string field (a-z as A-Z, other bytes as they are) or the value of a
// number field, and the signature of a file's keys.
#pragma once
#include "platform/store/keyed_file.h"

#include <cstdint>
#include <string>

namespace keyval {

struct Value {
  bool number = false;
  int64_t n = 0;
  std::string bytes;
};

Value of(const KeyDecl& k, const void* rec);
// All blanks (or NULs), or zero: left out of a key that omits blank values.
bool is_blank(const Value& v);
// What the stored key entries depend on; a file built for other keys must be rebuilt.
std::string signature(const FileDecl& d);
// Do the declared keys lie inside the record?
bool fit(const FileDecl& d);

} // namespace keyval

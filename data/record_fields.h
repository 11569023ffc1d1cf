// The fields of the recipient and log records by name, offset and width: the
// columns in which the address book and the log are exchanged with other
// programs. Taken from the record structs, so they cannot drift from them.
#pragma once
#include "data/records.h"
#include "platform/store/keyed_file.h"

#include <cstddef>
#include <span>
#include <string_view>

struct FieldDecl {
  const char* name; // as in the record: "R_NAME"
  FieldType type;
  int offset;
  int width; // bytes
};

// Every field of REC (REC_NUM first) and of LOG, in record order.
extern const std::span<const FieldDecl> kRecFields;
extern const std::span<const FieldDecl> kLogFields;

// The field named `name` (exact capitals), or nullptr.
const FieldDecl* find_field(std::span<const FieldDecl> fields, std::string_view name);

/*
 * Builds the field tables of the recipient and log records from the structs at compile time and
 * finds a field in them by name. Each entry takes its name, offset and width from the struct
 * member, and covers() then stops the build if a table misses, repeats or misorders a field. The
 * public spans only view these static arrays.
 */
#include "data/record_fields.h"

#include <array>

namespace {
#define TAGO_STR(rec, f)                                                                                     \
  FieldDecl { #f, FieldType::String, int(offsetof(rec, f)), int(sizeof(rec::f)) }
// The type is picked by hand for each entry; covers() compares offsets and widths only.
#define TAGO_LONG(rec, f)                                                                                    \
  FieldDecl { #f, FieldType::Long, int(offsetof(rec, f)), int(sizeof(rec::f)) }

constexpr std::array kRec{
    TAGO_LONG(RecRecord, REC_NUM),     TAGO_STR(RecRecord, R_NAME),       TAGO_STR(RecRecord, R_PHONE),
    TAGO_STR(RecRecord, R_COMPANY),    TAGO_STR(RecRecord, R_DEPT),       TAGO_STR(RecRecord, R_STREET),
    TAGO_STR(RecRecord, R_CITY),       TAGO_STR(RecRecord, R_COUNTRY),    TAGO_STR(RecRecord, R_STATE),
    TAGO_STR(RecRecord, R_ZIP),        TAGO_STR(RecRecord, H_PICK_STR),   TAGO_STR(RecRecord, H_PICK_C_ST),
    TAGO_STR(RecRecord, H_PICK_ZIP),   TAGO_STR(RecRecord, PAYMENT),      TAGO_STR(RecRecord, PAYMENT_LINE),
    TAGO_STR(RecRecord, INTERNAL_BIL), TAGO_STR(RecRecord, EXPIRE_DATE),  TAGO_STR(RecRecord, SERVICES),
    TAGO_STR(RecRecord, DELIVERY),     TAGO_STR(RecRecord, LOG_AIRBILLS),
};

constexpr std::array kLog{
    TAGO_STR(LogRecord, AIRBILL),      TAGO_LONG(LogRecord, REC_NUM), TAGO_STR(LogRecord, NAME),
    TAGO_STR(LogRecord, COMPANY),      TAGO_STR(LogRecord, DATE),     TAGO_STR(LogRecord, PAYMENT),
    TAGO_STR(LogRecord, INTERNAL_BIL), TAGO_STR(LogRecord, SERVICE),  TAGO_STR(LogRecord, DELIVERY),
    TAGO_STR(LogRecord, FORM),
};

#undef TAGO_STR
#undef TAGO_LONG

// Every byte of the record belongs to exactly one field, in order.
template <size_t N> constexpr bool covers(const std::array<FieldDecl, N>& fields, size_t reclen) {
  // The running end of one field must be the offset of the next: REC_NUM ends at 4, R_NAME at 4 +
  // 18 = 22, where R_PHONE begins.
  int at = 0;
  for (const FieldDecl& f : fields) {
    if (f.offset != at) return false;
    at += f.width;
  }
  // Catches a field missing at the end, which no later offset would show: without LOG_AIRBILLS the
  // sum stops at 255, not 258.
  return size_t(at) == reclen;
}
static_assert(covers(kRec, sizeof(RecRecord)));
static_assert(covers(kLog, sizeof(LogRecord)));
} // namespace

const std::span<const FieldDecl> kRecFields{kRec};
const std::span<const FieldDecl> kLogFields{kLog};

const FieldDecl* find_field(std::span<const FieldDecl> fields, std::string_view name) {
  for (const FieldDecl& f : fields)
    if (name == f.name) return &f;
  // A hit points into the caller's table and lives as long as that does. Names must match whole,
  // so "R_NAM" finds nothing.
  return nullptr;
}

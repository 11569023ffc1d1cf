/*
 * Converts a record between the caller's buffer and its stored form.
 */
#include "platform/store/record_image.h"

#include <cstring>

namespace {
// Record 42 of parcels gives "parcels:42"; sealed images open only with the same string, so its
// form must not change.
std::string bound_to(const FileDecl& d, int64_t recno) {
  return std::string(d.name) + ":" + std::to_string(recno);
}
} // namespace

std::string encode_image(const FileDecl& d, const cipher::Key* key, const void* buf, int64_t recno) {
  if (key) return cipher::seal(*key, buf, static_cast<std::size_t>(d.reclen), bound_to(d, recno));
  return std::string(static_cast<const char*>(buf), static_cast<std::size_t>(d.reclen));
}

bool decode_image(const FileDecl& d, const cipher::Key* key, std::string_view stored, int64_t recno,
                  void* buf) {
  if (key) return cipher::open(*key, stored, bound_to(d, recno), buf, static_cast<std::size_t>(d.reclen));
  // Checked before copying, so exactly reclen bytes reach buf.
  if (stored.size() != static_cast<std::size_t>(d.reclen)) return false;
  std::memcpy(buf, stored.data(), stored.size());
  return true;
}

// The small text helpers for the fixed-width CHAR fields of the records:
// trimming, padding, capitals, and copying into and out of a field. All
// functions are pure; blanks are ' ' only, texts are CP437/ASCII bytes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace pic {

std::string ltrim(std::string_view s);
std::string rtrim(std::string_view s);
std::string trim(std::string_view s);
// ASCII letters to capitals; other bytes unchanged.
std::string upper(std::string_view s);
// `s` cut to `width` or padded with blanks to it.
std::string fixed(std::string_view s, int width);
// Trimmed `s` centred in `width`: (width - length + 1) / 2 blanks before it
// (so an odd blank goes to the left), blanks after; cut when longer.
std::string centre(std::string_view s, int width);

// Copy into a CHAR field of `width` bytes: cut, or padded with blanks.
void put(char* dst, int width, std::string_view s);
// A CHAR field of `width` bytes as stored (trailing blanks kept).
std::string get(const char* src, int width);
// The same for a field of a record, its width the field's own.
template <std::size_t N> void put(char (&dst)[N], std::string_view s) { put(dst, int(N), s); }
template <std::size_t N> std::string get(const char (&src)[N]) { return get(src, int(N)); }

// How says() compares letters: as they are, or a-z as A-Z.
enum class Case { Exact, Any };
// Whether a CHAR field of `width` bytes says `text`: its bytes without their
// trailing blanks are those of `text`, letters compared by `c`.
bool says(const char* field, int width, std::string_view text, Case c);
template <std::size_t N> bool says(const char (&field)[N], std::string_view text, Case c) {
  return says(field, int(N), text, c);
}

} // namespace pic

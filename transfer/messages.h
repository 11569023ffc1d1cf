// Pieces of the messages the import and export write for the user.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace transfer_text {
// Text taken from a file, fit to be shown on a terminal: control characters
// and broken UTF-8 as "?", cut to `max` bytes with "..." after it.
std::string shown(std::string_view text, size_t max = 40);
// A character that text cannot hold: "a line break", "a tab", "the control
// character U+0001", "the character "€" (U+20AC)".
std::string character(char32_t c);
} // namespace transfer_text

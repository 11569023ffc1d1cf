// Text from outside the program (a file name on the command line, a field of
// a file being read) made fit to be shown on a terminal: no control
// character or broken UTF-8 ever reaches it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The length of the UTF-8 character at s[i] when it is well formed and
// printable, else 0 (control characters, C1 controls, the invisible
// characters that reorder or hide text).
size_t printable_char_at(std::string_view s, size_t i);

// `text` with each character that is not printable as "?", cut to `max`
// bytes with "..." after it.
std::string shown_text(std::string_view text, size_t max = std::string::npos);

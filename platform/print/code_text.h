// Printer code texts: the codes of a printer definition as the user types
// them ("27,15," for Esc SI), and the bytes they stand for.
#pragma once
#include <string>
#include <string_view>

// The bytes a printer code text stands for. The text is read followed by
// blanks (to 32 characters, and at least one): a digit adds to the number
// being read; "," or ">" appends the byte of that number to the result with
// its trailing blanks removed, and starts a new number; "<" is ignored; any
// other character is appended (after removing trailing blanks) unless it is
// a blank. So a number not closed by "," or ">" is dropped, and a byte 32
// made by a number is never kept. Numbers above 255 give their value modulo
// 256.
std::string decode_code_text(std::string_view text);

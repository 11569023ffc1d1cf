// A small file of the user's settings (the owner password file, the settings
// file), read with the care such a file needs: opened without waiting (a FIFO
// in its place is refused, never read), a regular file only, at most
// `longest` bytes of it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct SettingFile {
  bool found = false;  // there is a file at the path
  std::string text;    // what was read of it
  unsigned mode = 0;   // its permission bits
  std::string problem; // why it cannot be read, naming it; empty when it could be (or is missing)
};

// `what` names the file in a problem ("the settings file").
SettingFile read_setting_file(const std::string& path, const std::string& what, std::size_t longest);

// A line of a settings file that says something: "name = value", or
// "name value" (blanks, tabs and a CR at either end of it, and around the
// "=", do not count).
struct SettingLine {
  int number = 0;    // the line's number, from 1
  std::string name;  // the first word
  std::string value; // the rest, without the "=" after the name
};
// The lines of `text` that say something: blank lines and lines that begin
// with "#" are left out.
std::vector<SettingLine> setting_lines(const std::string& text);

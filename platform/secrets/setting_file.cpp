/*
 * Reads a small settings file together with its mode, and splits such text into numbered names and
 * values. Failures come back as text in problem, while judging the mode is left to the callers.
 */
#include "platform/secrets/setting_file.h"

#include "platform/base/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

SettingFile read_setting_file(const std::string& path, const std::string& what, std::size_t longest) {
  SettingFile f;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The fstat below then
  // refuses it, checking the opened file itself and not the path again.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno != ENOENT) f.problem = "cannot read " + what + " " + path + ": " + std::strerror(errno);
    return f;
  }
  f.found = true;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    f.problem = what + " " + path + " is not a regular file";
    return f;
  }
  f.mode = st.st_mode & 07777;
  f.text.resize(longest);
  const ssize_t n = ::read(fd.get(), f.text.data(), f.text.size());
  f.text.resize(n > 0 ? std::size_t(n) : 0);
  return f;
}

namespace {
std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
} // namespace

std::vector<SettingLine> setting_lines(const std::string& text) {
  std::vector<SettingLine> lines;
  int number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(at, end - at));
    at = end + 1;
    // Counted before blank lines and comments are skipped, so the number matches the file.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // For "database = x" the cut is at index 8, and the rest, "= x", becomes "x". Only the first
    // "=" is dropped, so a value may contain more.
    const std::size_t cut = line.find_first_of("= \t");
    std::string value = cut == std::string::npos ? "" : trimmed(line.substr(cut));
    if (!value.empty() && value[0] == '=') value = trimmed(value.substr(1));
    lines.push_back({.number = number, .name = line.substr(0, cut), .value = std::move(value)});
  }
  return lines;
}

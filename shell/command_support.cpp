/*
 * Gives the subcommands their shared ground work. A command calls data_place first and stops when
 * it returns false, since the reason has been printed by then. It can then pass each file to
 * open_file, which prints nothing: a non-empty result is the message for the caller to show.
 * ProgressLine keeps its own clock, so callers ask due() before they build a text and call done()
 * before other output.
 */
#include "shell/command_support.h"

#include "platform/base/errors.h"
#include "platform/store/database_setting.h"
#include "platform/store/keyed_file.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "shell/command_line.h"

#include <cstdio>
#include <unistd.h>

bool data_place(std::string& database) {
  const DatabaseSetting s = read_database_setting();
  if (!s.problem.empty()) {
    complain(s.problem);
    return false;
  }
  database = s.conninfo;
  return true;
}

std::string open_file(KeyedFile& f, ErrorState& err, bool create) {
  f.open();
  if (err.code == err::FileNotFound && create) {
    f.create();
    if (!err.failed()) f.open();
  }
  if (!err.failed()) return {};
  std::string why = std::string(f.decl().name) + ": " + err.text;
  if (err.code == err::MustRebuild) why += " (starting tagomatic rebuilds it)";
  if (!err.detail.empty()) why += " (" + err.detail + ")";
  return why;
}

std::string number(int64_t n) { return pic::trim(pic::number(n, 20, true)); }

std::string count(int64_t n, const char* one, const char* many) {
  return number(n) + " " + (n == 1 ? one : many);
}

ProgressLine::ProgressLine() : on_(::isatty(STDERR_FILENO) != 0) {}

bool ProgressLine::due() const {
  return on_ && (!shown_ || std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(100));
}

void ProgressLine::show(const std::string& line) {
  if (!on_) return;
  last_ = std::chrono::steady_clock::now();
  // The carriage return redraws in place; padding to 60 columns covers the tail of a longer text
  // before it.
  std::fprintf(stderr, "\r%-60s", line.c_str());
  shown_ = true;
}

void ProgressLine::done() {
  if (shown_) std::fprintf(stderr, "\r%60s\r", "");
  shown_ = false;
}

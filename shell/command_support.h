// What the commands that work on the data files without a terminal share:
// where the files are, counts as a person reads them, and a progress line.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

// Where the data files are: the database of the setting, else the working
// directory (`database` empty). False (said) when the setting cannot be used.
bool data_place(std::string& database);

class KeyedFile;
struct ErrorState;
// Opens a data file shared; `create` when it is missing. The reason it
// cannot, or empty.
std::string open_file(KeyedFile& f, ErrorState& err, bool create);

// A count with thousands commas; with `one` and `many`, the noun after it
// ("1 record", "2,000 records").
std::string number(int64_t n);
std::string count(int64_t n, const char* one, const char* many);

// A progress line on standard error when that is a terminal, shown at most
// ten times a second, wiped when the work is done.
class ProgressLine {
public:
  ProgressLine();
  ~ProgressLine() { done(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Would a line shown now be seen? (Then show it.)
  bool due() const;
  void show(const std::string& line);
  void done();

private:
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

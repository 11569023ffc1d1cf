// Printed reports: declared section images turned into printer byte streams,
// with line and page counters and paging by line count. No form feeds: a page
// is ended by line feeds up to the page length.
#pragma once
#include "platform/base/errors.h"
#include "platform/print/device.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One item of a section image, placed by line and column (both from 0). Its
// text is left-aligned in its width, cut to it and blank-padded; bytes go out
// as they stand (printer control codes, NULs), so values taken from data
// pass through printable_data() first.
struct ReportItem {
  int line;
  int col;
  int width;
  const char* text = nullptr; // a literal of the image; nullptr: a value slot, filled in item order
};

// A section image of `lines` lines. Lines without items are not printed but
// advance the paper.
struct ReportSection {
  int lines;
  std::vector<ReportItem> items;
};

// A data value as it may reach a printer. Fields hold the printable code
// page (bytes 32-126 and 128-255: accented letters are data); any other byte
// (0-31, 127), from a damaged record, a file written by another program or
// a cleared buffer, prints as a blank, so that no data acts as a printer
// command and every column stays in its place. The printer codes of the
// options never pass through it.
std::string printable_data(std::string_view value);
// The same into `out`, whose storage is reused.
void printable_data(std::string& out, std::string_view value);

// The lines a section advances the paper: 0 for a section without items.
int section_lines(const ReportSection& s);

// The bytes of a section. Every printed line is its bytes from column 0 to the
// end of its last item (gaps blank), then one LF per line to the next printed
// line, then CR; the last one is followed by CR, one LF per line left in the
// section, CR. A section without items is a single CR. Missing values print
// blank; extra values are ignored.
std::string render_section(const ReportSection& s, const std::vector<std::string>& values = {});
// The same, appended to `out`.
void append_section(std::string& out, const ReportSection& s, const std::vector<std::string>& values = {});

struct ReportDecl {
  int page_length = 0;                   // body lines per page, headers not counted; 0 = no paging
  const ReportSection* header = nullptr; // none: an empty header (one CR)
  const ReportSection* footer = nullptr; // none: an empty footer image (one CR)
};

using SectionValues = std::function<std::vector<std::string>()>;

// Where the bytes of a report went. A printer took them when the file or
// device was written and closed without an error, or when the spooler
// accepted the job.
enum class Landing {
  Device,          // the device named took every byte (NUL included)
  StandardPrinter, // it could not be opened: the standard printer took every byte
  Part,            // a write failed after some bytes had reached the file or device
  Nowhere, // no printer took them: nothing to open, or the first write, the close or the spooler failed
};

// One report on one device. Errors go to the ErrorState: open() clears it or
// sets it (the device fell back to the standard printer, or output is lost);
// print() and close() only ever set it, so an open failure is still there for
// the caller to see after the report is done.
class Report {
public:
  // `fallback`: what takes the device's place when it cannot be opened.
  Report(Devices& devices, ErrorState& err, Fallback fallback = Fallback::StandardPrinter);
  ~Report(); // still open: prints the page end (unless "*") and closes
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Opens the device (see device.h: "+" appends, "*" suppresses the page end at
  // close) and prints the first header. The value functions are called for
  // every header and footer, so they can show the page that is starting.
  void open(std::string_view device, const ReportDecl& decl, SectionValues header_values = {},
            SectionValues footer_values = {});
  // The same, going on with the device the pre-open left open (see
  // pre_open()): its bytes follow the pre-open's in one job.
  void open(DeviceSink pre_opened, std::string_view device, const ReportDecl& decl,
            SectionValues header_values = {}, SectionValues footer_values = {});
  // A detail section; breaks the page first when it would pass the page length.
  void print(const ReportSection& s, const std::vector<std::string>& values = {});
  // Prints the page end (unless the name began with "*") and closes the device.
  void close();

  int16_t line() const { return line_; } // REPORT_LINE
  int16_t page() const { return page_; } // REPORT_PAGE
  int lines_on_page() const { return lines_on_page_; }
  bool is_open() const { return open_; }
  // Where the bytes went so far; once closed, where the report went.
  Landing landing() const;

private:
  void begin(DeviceSink sink, bool fell_back, std::string_view device, const ReportDecl& decl,
             SectionValues header_values, SectionValues footer_values);
  void header();
  void footer();
  void emit(std::string_view bytes);
  void flush();

  Devices& devices_;
  ErrorState& err_;
  Fallback fallback_;
  DeviceSink sink_;
  std::string pending_; // bytes not yet written: a long report writes in blocks
  static constexpr size_t kBlock = 64 * 1024;
  ReportDecl decl_;
  SectionValues header_values_, footer_values_;
  bool open_ = false;
  bool no_footer_ = false;
  bool fell_back_ = false; // the standard printer took the device's place
  bool failed_ = false;    // a write or the close failed
  int16_t line_ = 0;
  int16_t page_ = 0;
  int lines_on_page_ = 0;
};

// The printer pre-open of the forms and reports: opens the device ("+" appends,
// else the file is emptied) and sends one CR. The device stays open for the
// report that follows (Report::open with it), so that a form is one job on
// a spooler queue, and no other job can come between its first CR and the
// rest; a file gets the same bytes as when it is emptied and then appended
// to. Sets err as open() does; a write error too.
DeviceSink pre_open(Devices& devices, ErrorState& err, std::string_view device,
                    Fallback fallback = Fallback::StandardPrinter);

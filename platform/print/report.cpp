/*
 * Lays sections out as printer bytes and runs the pages of a report around them. append_section
 * does the layout and knows no device; Report collects its output in pending_ and hands it to the
 * sink once a block has gathered, or at the end. Both open() overloads finish in begin(), which
 * resets the counters and prints the first header; print() breaks pages through footer() and
 * header(), and close() ends the last page. A write error therefore shows up only at a flush,
 * perhaps many sections after the bytes were laid out.
 */
#include "platform/print/report.h"

#include <algorithm>
#include <numeric>

namespace {

bool placed(const ReportItem& it) { return it.line >= 0 && it.col >= 0 && it.width >= 0; }

int last_line(const ReportSection& s) {
  int last = -1;
  for (const ReportItem& it : s.items)
    if (placed(it)) last = std::max(last, it.line);
  return last;
}

} // namespace

int section_lines(const ReportSection& s) {
  int last = last_line(s);
  return last < 0 ? 0 : std::max(s.lines, last + 1);
}

void printable_data(std::string& out, std::string_view value) {
  out.assign(value);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    c = u < 32 || u == 127 ? ' ' : c; // without a branch, so the loop runs wide
  }
}

std::string printable_data(std::string_view value) {
  std::string out;
  printable_data(out, value);
  return out;
}

void append_section(std::string& out, const ReportSection& s, const std::vector<std::string>& values) {
  const int n = section_lines(s);
  if (n == 0) {
    out += '\r';
    return;
  }
  // The text of every item (its literal, or the next value), and the items
  // by line: on one line, later items are written over earlier ones. Sections
  // are small: the two lists live on the stack.
  constexpr size_t kSmall = 64;
  std::string_view small_text[kSmall];
  size_t small_order[kSmall];
  std::vector<std::string_view> big_text;
  std::vector<size_t> big_order;
  std::string_view* text = small_text;
  size_t* order = small_order;
  const size_t count = s.items.size();
  if (count > kSmall) {
    big_text.resize(count);
    big_order.resize(count);
    text = big_text.data();
    order = big_order.data();
  }
  size_t next_value = 0;
  for (size_t i = 0; i < count; ++i) {
    // A literal uses up no value. An unplaced value slot does, so the slots after it keep their
    // own values.
    if (s.items[i].text)
      text[i] = s.items[i].text;
    else if (next_value < values.size())
      text[i] = values[next_value++];
    else
      ++next_value;
  }
  std::iota(order, order + count, size_t{0});
  auto by_line = [&](size_t a, size_t b) { return s.items[a].line < s.items[b].line; };
  // The sort has to be stable: items on one line must stay in item order, since the later one
  // overwrites.
  if (!std::is_sorted(order, order + count, by_line)) std::stable_sort(order, order + count, by_line);

  size_t i = 0;
  while (i < count && !placed(s.items[order[i]]))
    ++i;
  while (i < count) {
    const int line = s.items[order[i]].line;
    size_t end = i;
    size_t width = 0;
    for (; end < count && s.items[order[end]].line == line; ++end) {
      const ReportItem& it = s.items[order[end]];
      if (placed(it)) width = std::max(width, static_cast<size_t>(it.col) + static_cast<size_t>(it.width));
    }
    const size_t start = out.size();
    out.append(width, ' ');
    for (size_t k = i; k < end; ++k) {
      const ReportItem& it = s.items[order[k]];
      if (!placed(it)) continue;
      std::string_view t = text[order[k]].substr(0, static_cast<size_t>(it.width));
      // Only the text's own characters overwrite, not the rest of its width: "ABCDE" at column 0,
      // then "X" at column 3 with width 4, gives "ABCXE" and two blanks.
      out.replace(start + static_cast<size_t>(it.col), t.size(), t);
    }
    i = end;
    while (i < count && !placed(s.items[order[i]]))
      ++i;
    if (i < count) {
      out.append(static_cast<size_t>(s.items[order[i]].line - line), '\n');
      out += '\r';
    } else {
      out += '\r';
      out.append(static_cast<size_t>(n - line), '\n');
      out += '\r';
    }
  }
}

std::string render_section(const ReportSection& s, const std::vector<std::string>& values) {
  std::string out;
  append_section(out, s, values);
  return out;
}

// ---- Report

Report::Report(Devices& devices, ErrorState& err, Fallback fallback)
    : devices_(devices), err_(err), fallback_(fallback) {}

// Left open only when the program ends while it prints: the page is still
// ended, so that the paper stands at the top of the next form.
Report::~Report() {
  if (open_) {
    if (!no_footer_) footer();
    flush();
    sink_.close();
  }
}

void Report::open(std::string_view device, const ReportDecl& decl, SectionValues header_values,
                  SectionValues footer_values) {
  if (open_) close();
  DeviceSink sink = devices_.open(device, err_, fallback_);
  // Read before begin(), whose header may already flush and set an error of its own.
  const bool fell_back = err_.failed();
  begin(std::move(sink), fell_back, device, decl, std::move(header_values), std::move(footer_values));
}

void Report::open(DeviceSink pre_opened, std::string_view device, const ReportDecl& decl,
                  SectionValues header_values, SectionValues footer_values) {
  if (open_) close();
  // Asked of the sink itself, since the ErrorState may have changed after the pre-open.
  const bool fell_back = pre_opened.lost() || pre_opened.standing_in();
  begin(std::move(pre_opened), fell_back, device, decl, std::move(header_values), std::move(footer_values));
}

void Report::begin(DeviceSink sink, bool fell_back, std::string_view device, const ReportDecl& decl,
                   SectionValues header_values, SectionValues footer_values) {
  no_footer_ = parse_device_name(device).no_footer;
  sink_ = std::move(sink);
  fell_back_ = fell_back;
  failed_ = false;
  // Copies only the pointers to the header and footer sections, which must therefore outlive the
  // open report.
  decl_ = decl;
  header_values_ = std::move(header_values);
  footer_values_ = std::move(footer_values);
  open_ = true;
  page_ = 0;
  line_ = 0;
  lines_on_page_ = 0;
  // Comes last, as it relies on the sink, the value functions and the counters set above.
  header();
}

void Report::emit(std::string_view bytes) {
  pending_ += bytes;
  if (pending_.size() >= kBlock) flush();
}

void Report::flush() {
  if (pending_.empty()) return;
  if (int code = sink_.write(pending_)) {
    err_.set(code);
    failed_ = true;
  }
  // Emptied after a failed write too: those bytes are dropped, not sent again with the next block.
  pending_.clear();
}

Landing Report::landing() const {
  if (sink_.lost()) return Landing::Nowhere;
  // Tested before the fallback, so a report that broke off on the standard printer is Part, not
  // StandardPrinter.
  if (failed_) return sink_.written() > 0 ? Landing::Part : Landing::Nowhere;
  return fell_back_ ? Landing::StandardPrinter : Landing::Device;
}

void Report::header() {
  // Counted before the value function runs, so that a header can show its own page number.
  page_ = static_cast<int16_t>(page_ + 1);
  line_ = 1;
  if (decl_.header) {
    emit(render_section(*decl_.header, header_values_ ? header_values_() : std::vector<std::string>{}));
    line_ = static_cast<int16_t>(section_lines(*decl_.header) + 1);
  } else {
    emit("\r");
  }
  lines_on_page_ = 0;
}

void Report::footer() {
  std::string out = "\r";
  // Fills up the body: 45 lines printed on a page of 60 leave 15 line feeds. Without paging, or
  // past the page length, there are none.
  out.append(static_cast<size_t>(std::max(0, decl_.page_length - lines_on_page_)), '\n');
  if (decl_.footer)
    out += render_section(*decl_.footer, footer_values_ ? footer_values_() : std::vector<std::string>{});
  else
    out += '\r';
  emit(out);
}

void Report::print(const ReportSection& s, const std::vector<std::string>& values) {
  if (!open_) {
    err_.set(err::FileNotOpen);
    return;
  }
  const int n = section_lines(s);
  // A page that holds nothing yet is not broken: a section taller than a page
  // would otherwise leave a blank page behind it.
  if (decl_.page_length > 0 && lines_on_page_ > 0 && lines_on_page_ + n > decl_.page_length) {
    // A section taller than the page has run past its end already, so no footer follows it and the
    // next header starts directly.
    if (lines_on_page_ <= decl_.page_length) footer();
    header();
  }
  append_section(pending_, s, values);
  if (pending_.size() >= kBlock) flush();
  line_ = static_cast<int16_t>(line_ + n);
  lines_on_page_ += n;
}

void Report::close() {
  if (!open_) return;
  if (!no_footer_) footer();
  flush();
  // The close can fail although every write went through, so its code counts as a failure of the
  // report as well.
  if (int code = sink_.close()) {
    err_.set(code, sink_.reason());
    failed_ = true;
  }
  open_ = false;
}

DeviceSink pre_open(Devices& devices, ErrorState& err, std::string_view device, Fallback fallback) {
  DeviceSink sink = devices.open(device, err, fallback);
  // Written straight to the sink, not through a Report's pending_, so it precedes everything the
  // report sends.
  if (int code = sink.write("\r")) err.set(code);
  return sink;
}

/*
 * Turns sections of placed items into printer text and sends it page by page to a device. open()
 * starts the first page with its header, print() breaks the page when the next section would not
 * fit, and close() ends the report. Everything passes through emit() into pending_, which flush()
 * hands to the sink in large blocks. Write errors reach err_ at a flush, so they can show up some
 * calls after the print() that caused them.
 */
#include "platform/report.h"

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

std::string printable_data(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return out;
}

std::string render_section(const ReportSection& s, const std::vector<std::string>& values) {
  const int n = section_lines(s);
  if (n == 0) return "\r";

  // The text of every item: its literal, or the next value.
  std::vector<std::string_view> text(s.items.size());
  size_t next_value = 0;
  // Values are dealt out in declaration order, before sorting, and an unplaced item still uses one
  // up, so the others stay matched. Items left without a value keep an empty text.
  for (size_t i = 0; i < s.items.size(); ++i) {
    if (s.items[i].text)
      text[i] = s.items[i].text;
    else if (next_value < values.size())
      text[i] = values[next_value++];
    else
      ++next_value;
  }

  // Items by line; on one line, later items are written over earlier ones.
  std::vector<size_t> order(s.items.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return s.items[a].line < s.items[b].line; });

  std::string out;
  out.reserve(static_cast<size_t>(n) * 24);
  size_t i = 0;
  while (i < order.size() && !placed(s.items[order[i]]))
    ++i;
  while (i < order.size()) {
    const int line = s.items[order[i]].line;
    size_t end = i;
    size_t width = 0;
    for (; end < order.size() && s.items[order[end]].line == line; ++end) {
      const ReportItem& it = s.items[order[end]];
      if (placed(it)) width = std::max(width, static_cast<size_t>(it.col) + static_cast<size_t>(it.width));
    }
    const size_t start = out.size();
    out.append(width, ' ');
    for (size_t k = i; k < end; ++k) {
      const ReportItem& it = s.items[order[k]];
      if (!placed(it)) continue;
      std::string_view t = text[order[k]].substr(0, static_cast<size_t>(it.width));
      // The text is cut to the item's width, so the line keeps its length. A short text covers
      // only its own characters; what an earlier item wrote beyond them stays visible.
      out.replace(start + static_cast<size_t>(it.col), t.size(), t);
    }
    i = end;
    while (i < order.size() && !placed(s.items[order[i]]))
      ++i;
    if (i < order.size()) {
      out.append(static_cast<size_t>(s.items[order[i]].line - line), '\n');
      out += '\r';
    } else {
      out += '\r';
      out.append(static_cast<size_t>(n - line), '\n');
      out += '\r';
    }
  }
  return out;
}

// ---- Report

Report::Report(Devices& devices, ErrorState& err) : devices_(devices), err_(err) {}

Report::~Report() {
  if (open_) {
    flush();
    sink_.close();
  }
}

// Both value functions are kept and called again on later pages, so whatever they capture must
// live until close().
void Report::open(std::string_view device, const ReportDecl& decl, SectionValues header_values,
                  SectionValues footer_values) {
  if (open_) close();
  no_footer_ = parse_device_name(device).no_footer;
  sink_ = devices_.open(device, err_);
  decl_ = decl;
  header_values_ = std::move(header_values);
  footer_values_ = std::move(footer_values);
  open_ = true;
  page_ = 0;
  line_ = 0;
  lines_on_page_ = 0;
  header();
}

void Report::emit(std::string_view bytes) {
  constexpr size_t kBlock = 64 * 1024;
  pending_ += bytes;
  if (pending_.size() >= kBlock) flush();
}

void Report::flush() {
  if (pending_.empty()) return;
  if (int code = sink_.write(pending_)) err_.set(code);
  pending_.clear();
}

// lines_on_page_ restarts at 0 because page_length counts body lines alone; a header of 3 lines
// leaves line_ at 4.
void Report::header() {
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
  // Pads a short page so that the footer keeps its depth: page_length 60 with 52 lines printed
  // adds 8 newlines.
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
    if (lines_on_page_ <= decl_.page_length) footer();
    header();
  }
  emit(render_section(s, values));
  line_ = static_cast<int16_t>(line_ + n);
  lines_on_page_ += n;
}

// The footer must be emitted before the flush, and the flush done before the sink closes. Clearing
// open_ keeps the destructor from closing again.
void Report::close() {
  if (!open_) return;
  if (!no_footer_) footer();
  flush();
  if (int code = sink_.close()) err_.set(code);
  open_ = false;
}

void pre_open(Devices& devices, ErrorState& err, std::string_view device) {
  DeviceSink sink = devices.open(device, err);
  if (int code = sink.write("\r")) err.set(code);
  if (int code = sink.close()) err.set(code);
}

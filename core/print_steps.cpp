/*
 * Polls for Ctrl-Esc while a form prints, marks the device name for appending, and words device
 * failures for the user. A printing procedure calls ctrl_esc() during the form and finish() once
 * it is closed. AppendPrefix edits the caller's own string, which must outlive it.
 */
#include "core/print_steps.h"

#include "platform/screen/keys.h"
#include "platform/ui/stop_box.h"

#include <algorithm>

bool ctrl_esc_typed(Platform& pf) {
  bool abort = false;
  while (auto k = pf.kbd.poll())
    if (*k == key::CtrlEsc) abort = true;
  return abort;
}

bool FormPolls::ctrl_esc() {
  // Once an end is kept the keyboard is not read again, so each later poll also says stop.
  if (ending_) return true;
  try {
    return ctrl_esc_typed(pf_);
  } catch (const ProgramEnd& e) {
    ending_ = e;
    return true;
  }
}

void FormPolls::finish() const {
  if (ending_) throw *ending_;
}

// The "+" goes after a leading "*" (no end-of-report feed), which must stay
// first to be seen.
AppendPrefix::AppendPrefix(std::string& device) : device_(device) {
  // A blank name gives npos, brought down to the length, so the "+" goes at the end. " *LPT1"
  // moves from 1 past the "*" to 2 and becomes " *+LPT1".
  at_ = std::min(device_.find_first_not_of(' '), device_.size());
  if (at_ < device_.size() && device_[at_] == '*') ++at_;
  added_ = at_ >= device_.size() || device_[at_] != '+';
  if (added_) device_.insert(at_, 1, '+');
}

AppendPrefix::~AppendPrefix() {
  // Checked again because the string may have changed meanwhile; another character there is left
  // alone.
  if (added_ && at_ < device_.size() && device_[at_] == '+') device_.erase(at_, 1);
}

std::string trouble_message(const DeviceTrouble& t, std::string_view device) {
  const char* where = nullptr;
  switch (t.landing) {
  case Landing::Device: return {};
  case Landing::StandardPrinter: where = " - printed on the standard printer"; break;
  case Landing::Part: where = " - printed only in part"; break;
  case Landing::Nowhere: where = " - nothing was printed"; break;
  }
  // The spooler's reason says more than the code's text ("queue FedEx-desk2
  // is stopped: Paper jam" rather than "ACCESS DENIED").
  const std::string& why = t.first.detail.empty() ? t.first.text : t.first.detail;
  return "Printer " + parse_device_name(device).name + ": " + why + where;
}

void tell_device_trouble(Platform& pf, const DeviceTrouble& t, std::string_view device,
                         std::string_view detail) {
  // The error is set even when the output reached its device; the message is then empty and no
  // notice opens.
  if (t.first.failed()) pf.err = t.first;
  const std::string message = trouble_message(t, device);
  if (!message.empty()) notice_box(pf, message, detail);
}

// Steps that every printing procedure shares: the Ctrl-Esc poll, the "+" that
// makes a report append to what the pre-open wrote, and telling the user when
// a device failed and the output went to the standard printer (or nowhere).
#pragma once
#include "platform/errors.h"
#include "platform/platform.h"

#include <string>
#include <string_view>

// Reads every key already typed and throws it away; true when one was Ctrl-Esc.
bool ctrl_esc_typed(Platform& pf);

// PRINT_DEVICE with a "+" put in front for the report (append to what the
// pre-open wrote) unless it has one; the "+" is taken off again at the end.
// A leading "*" stays in front of it.
class AppendPrefix {
public:
  explicit AppendPrefix(std::string& device);
  ~AppendPrefix();
  AppendPrefix(const AppendPrefix&) = delete;
  AppendPrefix& operator=(const AppendPrefix&) = delete;

private:
  std::string& device_;
  size_t at_ = 0; // where the "+" stands
  bool added_ = false;
};

// The device errors of one printed form: the first failure of the pre-open,
// the report's opening, printing or closing.
struct DeviceTrouble {
  ErrorState first;
  void note(const ErrorState& e) {
    if (e.failed() && !first.failed()) first = e;
  }
};
// When printing hit a device error: sets pf.err to it and tells the user in
// the stop box ("Printer LPT1: FILE NOT FOUND"), so that a form that went to
// the standard printer, or nowhere, does not go unnoticed.
void tell_device_trouble(Platform& pf, const DeviceTrouble& t, std::string_view device);
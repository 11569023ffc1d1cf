// Steps that every printing procedure shares: the Ctrl-Esc poll, the "+" that
// makes a report append to what the pre-open wrote, and telling the user when
// a device failed and the output went to the standard printer (or nowhere).
#pragma once
#include "platform/base/errors.h"
#include "platform/platform.h"
#include "platform/print/report.h"

#include <optional>
#include <string>
#include <string_view>

// Reads every key already typed and throws it away; true when one was Ctrl-Esc.
bool ctrl_esc_typed(Platform& pf);

// The Ctrl-Esc polls while a form is written. A program end that comes
// meanwhile (a terminating signal) acts as Ctrl-Esc does, so the form in
// hand still gets its end-of-form feed, and waits until the form is closed
// and logged: finish() ends the program then.
class FormPolls {
public:
  explicit FormPolls(Platform& pf) : pf_(pf) {}
  // As ctrl_esc_typed; also true once a program end came (kept for finish()).
  bool ctrl_esc();
  // Ends the program (throws ProgramEnd) when it was asked to meanwhile.
  void finish() const;

private:
  Platform& pf_;
  std::optional<ProgramEnd> ending_;
};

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

// The device errors of one printed form or report: the first failure of the
// pre-open, the report's opening, printing or closing; and where the
// report's bytes went.
struct DeviceTrouble {
  ErrorState first;
  Landing landing = Landing::Device;
  void note(const ErrorState& e) {
    if (e.failed() && !first.failed()) first = e;
  }
  // After the report closed: its error state and where it went.
  void landed(const Report& r, const ErrorState& e) {
    note(e);
    landing = r.landing();
  }
  // A printer took the report: the device, or the standard printer in its place.
  bool printed() const { return landing == Landing::Device || landing == Landing::StandardPrinter; }
};

// What the user is told when the report did not reach its device, else
// empty: "Printer LPT1: FILE NOT FOUND - printed on the standard printer",
// "... - nothing was printed", "... - printed only in part"; the error's
// detail, when it has one (the spooler's reason), in place of its text.
std::string trouble_message(const DeviceTrouble& t, std::string_view device);

// When the report did not reach its device: sets pf.err to the first error
// and tells the user in a notice, with `detail` below the message (which
// form was not printed, and for whom). The user goes on where they were.
void tell_device_trouble(Platform& pf, const DeviceTrouble& t, std::string_view device,
                         std::string_view detail = {});

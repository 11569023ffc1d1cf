// What the airbill and label printers tell the user once a form has gone
// to the printer, and how they name a form and its recipient.
#pragma once
#include "core/print_steps.h"

#include <string>
struct App;

// "USA airbill for Robin Recipient, Acme Widgets": the form `form` and the
// recipient in the REC buffer.
std::string form_for_recipient(const App& app, const std::string& form);

// After the form `form` went to the printer: when it went to the standard
// printer, or reached no printer, the user is told in a notice; in the
// second case the notice names the form and its recipient, says whether it
// would have been logged (`logged`) and that a batch stops there, and
// App::not_printed is set.
void tell_form_trouble(App& app, const DeviceTrouble& t, const std::string& form, bool logged);

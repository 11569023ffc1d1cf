// The print preview: what the airbill and label printers would print on the
// device CON is shown on the screen instead, in the report viewer.
#pragma once
#include <string>
#include <vector>
struct App;

// Shows the lines of printed forms; `form` names them in the top row with
// the recipient in the REC buffer ("USA airbill for Robin Recipient, Acme
// Widgets"). Leaving with Ctrl-Esc stops the batch in hand
// (App::batch_stopped); Esc goes on with it.
void preview_forms(App& app, const std::vector<std::string>& lines, const std::string& form);

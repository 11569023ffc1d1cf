// The recipient list browser: LOOK_RECP with the procedure it hands a chosen
// recipient to, so that a test can watch the calls.
#pragma once
#include <functional>
#include <string>
struct App;

// What the list calls with the recipient in the REC buffer: UPD_RECP in mode
// 1, CHOOSE_LABEL in mode 2, EXP_LABEL in mode 3.
using RecipientProc = std::function<void(App&)>;

// LOOK_RECP with the mode's procedure given. `title`, `keys1`, `keys2` are
// already centred in 46; `mode` is 1 maintain, 2 Federal Express, 3 Express
// Mail.
void look_recp(App& app, const std::string& title, const std::string& keys1, const std::string& keys2,
               int mode, const RecipientProc& proc);

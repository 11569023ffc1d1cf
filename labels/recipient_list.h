// The recipient list browser: LOOK_RECP with the procedure it hands a chosen
// recipient to, so that a test can watch the calls.
#pragma once
#include <functional>
#include <string>
struct App;

// What the list calls with the recipient in the REC buffer: UPD_RECP while
// maintaining, CHOOSE_LABEL for Federal Express, EXP_LABEL for Express Mail.
using RecipientProc = std::function<void(App&)>;

// LOOK_RECP with the mode's procedure given. `title`, `keys1`, `keys2` are
// already centred in 46; `mode` is one of list_mode (labels.h).
void look_recp(App& app, const std::string& title, const std::string& keys1, const std::string& keys2,
               int mode, const RecipientProc& proc);

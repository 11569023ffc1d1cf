// The recipient list and the airbill and label printers.
#pragma once
#include <string>
struct App;

// The modes of the recipient list (LOOK_RECP's `mode`).
namespace list_mode {
constexpr int kMaintain = 1;    // add, change and delete recipients
constexpr int kFedExpress = 2;  // print Federal Express airbills
constexpr int kExpressMail = 3; // print Express Mail labels
} // namespace list_mode

void RECP_LIST(App& app); // maintain the recipients
void FED_LIST(App& app);  // print Federal Express airbills from the list
void EXP_LIST(App& app);  // print Express Mail labels from the list
void LOOK_RECP(App& app, const std::string& title, const std::string& keys1, const std::string& keys2,
               int mode);
void CHOOSE_LABEL(App& app);
void FED_LABEL(App& app);
void INTL_LABEL(App& app);
void CANADA_LABEL(App& app);
void EXP_LABEL(App& app);

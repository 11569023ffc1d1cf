// The log browser, the log report, the viewer, printers and colours.
#pragma once
#include <string>
struct App;

void LOG_MENU(App& app);
void SHOW_LOG(App& app);
void NO_LOG(App& app);
void PRINT_LOG(App& app);
void GETDEVICE2_(App& app);
void SHOWCANCEL_(App& app);
void VIEW_(App& app, const std::string& file_name);
void SEL_PRINTER(App& app);
void SHOW_PRINT(App& app);
void EDIT_COLORS(App& app);

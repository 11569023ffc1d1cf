// Log, printer and colour procedures not built yet return at once.
#include "logs/logs.h"

void LOG_MENU(App&) {}
void SHOW_LOG(App&) {}
void NO_LOG(App&) {}
void PRINT_LOG(App&) {}
void GETDEVICE2_(App&) {}
void SHOWCANCEL_(App&) {}
void VIEW_(App&, const std::string&) {}
void SEL_PRINTER(App&) {}
void SHOW_PRINT(App&) {}
void EDIT_COLORS(App&) {}

// Printer and colour procedures not built yet return at once.
#include "logs/logs.h"

void SEL_PRINTER(App&) {}
void SHOW_PRINT(App&) {}
void EDIT_COLORS(App&) {}

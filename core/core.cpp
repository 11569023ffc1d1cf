/*
 * Ends the program by exception and feeds at most 255 key bytes.
 */
#include "core/core.h"

#include "core/app.h"

void GO_DOS(App&) { throw ProgramEnd{}; }

void PUTKBD(App& app, std::string_view keys) { app.pf.kbd.putkbd(keys.substr(0, 255)); }

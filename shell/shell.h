// The application shell: start, file opening, error stops, program end, the
// main screen and its pull-downs.
#pragma once
#include "platform/screen/console.h"

#include <string>
#include <string_view>
struct App;
struct Platform;

void TAGOMATC(App& app);
void G_OPENFILES(App& app);
void LATER_DAZE(App& app);

void MAIN(App& app);
void SHOW_MAIN(App& app);
void SHOW_CLOCK(App& app);
void EDIT_LISTS(App& app);
void PRINT_LABELS(App& app);
void OTHER_MENU(App& app);
void QUIT_PROC(App& app);

// Put the procedures of every subsystem into the table through which they
// call each other.
void install_procedures(App& app);

// Run the whole program on a platform; returns how it ended: the exit
// status, and what to tell on standard error once the terminal is back.
ProgramEnd run_program(Platform& pf);
// Show one text file in the report viewer until it is left; no data files.
ProgramEnd run_viewer(Platform& pf, const std::string& file);

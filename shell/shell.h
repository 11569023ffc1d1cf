// The application shell: start, file opening, error stops, program end, the
// main screen and its pull-downs.
#pragma once
#include <string>
#include <string_view>
struct App;
struct Platform;

void TAGOMATC(App& app);
void G_OPENFILES(App& app);
// Show the unexpected-error box and end the program when the last file or
// device operation failed; return at once otherwise.
void CHKERR(App& app, std::string_view location = {});
[[noreturn]] void GO_DOS(App& app);
void LATER_DAZE(App& app);

void MAIN(App& app);
void SHOW_MAIN(App& app);
void SHOW_CLOCK(App& app);
void EDIT_LISTS(App& app);
void PRINT_LABELS(App& app);
void OTHER_MENU(App& app);
void QUIT_PROC(App& app);
void PUTKBD(App& app, std::string_view keys);

// Run the whole program on a platform; returns the exit status.
int run_program(Platform& pf);

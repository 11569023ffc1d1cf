// Tagomatic: runs on the data files of the working directory; "tagomatic
// view FILE" shows a text file in the report viewer (see
// shell/command_line.h for the whole command line).
#include "shell/command_line.h"

int main(int argc, char** argv) { return tagomatic_main(argc, argv); }

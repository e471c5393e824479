#pragma once
// The game's entry: installs the stop-signal handling, the location page's pick and the award
// display, then runs the game (the system script's main loop) to its end; the exit code.
// The entry reads none of its arguments: the engine reads the command line.
int WinMain(void* instance, void* previousInstance, char* commandLine, int show);

// The program's start: assembles the application and runs it until its window closes.
#pragma once

namespace zpk::app {

// Builds the managed state, installs the window placement and the command dispatcher, builds
// the application context on a thread of its own with an 8 MiB stack, and runs the shell's
// event loop on the calling (main) thread. Never returns: the process ends when the last window
// closes, and every start-up failure ends it with one message on standard error and status 101.
[[noreturn]] void run();

}  // namespace zpk::app

// The arguments this process was started with, read back from the system (/proc/self/cmdline),
// so that no code needs main's argv.
#pragma once

#include <string>
#include <vector>

namespace zpk {

// Every argument, the program's own name first; empty when the system cannot say.
std::vector<std::string> own_command_line();

}  // namespace zpk

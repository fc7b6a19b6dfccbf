// The program's command table: every command the front end may invoke, with its arguments and
// how it runs.
#pragma once

#include <span>

#include "app/dispatch.h"

namespace zpk::app {

std::span<const Command> command_table();

}  // namespace zpk::app

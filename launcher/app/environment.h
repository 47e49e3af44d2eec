// Reading a variable of the process environment once: its value is returned
// (as the system's bytes) and the variable is removed, so no child process
// inherits it.
#pragma once

#include <optional>
#include <string>

namespace tavrin::launcher::app {

std::optional<std::string> take_environment_variable(const char* name);

}  // namespace tavrin::launcher::app

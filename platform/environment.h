// This process's environment, read as UTF-8 text: the one way the programs
// read it (POSIX getenv() and its Windows twin stay in here).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

// The variable's value, or nothing when it is not set. POSIX gives the bytes
// as they are; Windows reads its UTF-16 environment, since getenv() there
// goes through the ANSI code page.
std::optional<std::string> environment_variable(std::string_view name);

// Removes the variable from this process's environment, so that no program it
// starts from now on inherits it. A variable that is not set is fine.
void remove_environment_variable(std::string_view name);

}  // namespace tavrin::platform

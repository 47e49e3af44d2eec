// One variable of this process's environment, as UTF-8 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

// The variable's value, or nothing when it is not set. POSIX gives the bytes
// as they are; Windows reads its UTF-16 environment, since getenv() there
// goes through the ANSI code page.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace tavrin::platform

// Random identifiers: version-4 UUIDs from the operating system's generator.
#pragma once

#include <expected>
#include <string>

#include "platform/os_error.h"

namespace tavrin::core {

// A random version-4 UUID in lower-case hyphenated form
// (xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx); fails only when the system's
// random source does.
std::expected<std::string, platform::OsError> new_uuid();

}  // namespace tavrin::core

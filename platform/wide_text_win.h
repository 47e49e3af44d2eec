// UTF-8 <-> UTF-16 at the boundary of the Windows API. Everything above the
// platform layer speaks UTF-8; only the *_win.cpp files see wide text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace tavrin::platform {

// Refuses text that is not well-formed UTF-8 and text holding a NUL, which
// would silently cut the string short at the system call.
std::expected<std::wstring, OsError> to_wide(std::string_view text);
// Unpaired surrogates (which Windows names may hold) become U+FFFD.
std::string from_wide(std::wstring_view text);

}  // namespace tavrin::platform

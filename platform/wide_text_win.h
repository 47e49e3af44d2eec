// UTF-8 <-> UTF-16 at the boundary of the Windows API. Everything above the
// platform layer speaks UTF-8; only the *_win.cpp files see wide text.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace tavrin::platform {

// Refuses text that is not well-formed UTF-8 and text holding a NUL, which
// would silently cut the string short at the system call.
std::expected<std::wstring, OsError> to_wide(std::string_view text);
// Unpaired surrogates (which Windows names may hold) become U+FFFD.
std::string from_wide(std::wstring_view text);

// A path as the Windows file, process and pipe calls take it. A NUL, which
// would cut the name short at the call, is refused. A path whose absolute
// form is too long for the classic limit (MAX_PATH, less room for a file
// name in a folder), a short relative one under a deep current folder
// included, is made absolute and given the \\?\ (or \\?\UNC\) form, which
// lifts the limit to about 32,767 characters; the system's own normalisation
// (separators, "." and "..") is done first, as the prefix turns it off.
// Shorter paths, and names already in the device namespaces \\?\ and \\.\,
// go as they are.
std::expected<std::wstring, OsError> wide_path(const std::filesystem::path& path);

}  // namespace tavrin::platform

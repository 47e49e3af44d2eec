// Free space of the volume that holds a path.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "platform/os_error.h"

namespace tavrin::platform {

// Bytes that this user may still write on the volume holding `path` (space
// reserved for the administrator is not counted). The path must exist.
std::expected<std::uint64_t, OsError> available_space(const std::filesystem::path& path);

}  // namespace tavrin::platform

// Names of threads as the debugger and the system's tools show them.
//
// Linux keeps at most 15 bytes of a thread name; longer names are cut at a
// UTF-8 character boundary so the result stays valid text.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "platform/utf8.h"  // truncate_utf8, which cuts the names

namespace tavrin::platform {

inline constexpr std::size_t max_thread_name_bytes = 15;

// Names the calling thread (cut to max_thread_name_bytes).
std::expected<void, OsError> set_current_thread_name(std::string_view name);
std::expected<std::string, OsError> current_thread_name();

}  // namespace tavrin::platform

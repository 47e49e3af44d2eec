// Names of threads as the debugger and the system's tools show them.
//
// Linux keeps at most 15 bytes of a thread name; longer names are cut at a
// UTF-8 character boundary so the result stays valid text, keeping a trailing
// decimal index whole so that the workers of one pool stay told apart.
// Windows keeps a thread's description whole (SetThreadDescription).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "platform/utf8.h"  // truncate_utf8, which cuts the names

namespace tavrin::platform {

inline constexpr std::size_t max_thread_name_bytes = 15;

// The name cut to Linux's limit: `name` itself when it fits in
// max_thread_name_bytes; else its start cut at a character boundary followed
// by its trailing decimal digits, if any ("pack-download-12" becomes
// "pack-download12", never the "pack-download-1" of another worker).
std::string short_thread_name(std::string_view name);

// The name as this system keeps it: short_thread_name(name) on Linux, the
// whole name on Windows.
std::string system_thread_name(std::string_view name);

// Names the calling thread (as system_thread_name gives it). On Linux the
// main thread's name is the process's name, which ps, pgrep and core files
// show: the main thread keeps the program's name, and only other threads are
// named.
std::expected<void, OsError> set_current_thread_name(std::string_view name);
std::expected<std::string, OsError> current_thread_name();

}  // namespace tavrin::platform

// Whether a process still runs, told apart from a later process that got the
// same id: a process is named by its id together with its start time.
//
// The start time is an opaque number of the platform (clock ticks since boot
// here, the creation time there); only equality between two readings means
// anything. A process that has ended but was not yet reaped counts as gone:
// it runs no code and holds no files any more.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "platform/os_error.h"

namespace tavrin::platform {

using ProcessId = std::uint32_t;

ProcessId current_process_id();

// The start time of the running process `pid`; std::nullopt when no such
// process runs. An error means the answer is unknown (the caller must not
// take the process for gone).
std::expected<std::optional<std::uint64_t>, OsError> process_start_time(ProcessId pid);

}  // namespace tavrin::platform

// Random bytes from the operating system's generator, for names, nonces and
// jitter. Never a seeded pseudo-random generator.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "platform/os_error.h"

namespace tavrin::platform {

// Fills the whole buffer.
std::expected<void, OsError> fill_random(std::span<std::byte> buffer);

// `count` characters drawn evenly from A-Z, a-z and 0-9 (file name suffixes).
std::expected<std::string, OsError> random_alphanumeric(std::size_t count);

}  // namespace tavrin::platform

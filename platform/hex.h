// Lower-case hexadecimal text of bytes: two digits per byte, no separators.
// The form digests, identifiers and random names are written in across the
// code base. Standard library only, like the rest of the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::platform {

std::string to_hex_lower(std::span<const std::byte> bytes);
std::string to_hex_lower(std::span<const std::uint8_t> bytes);
std::string to_hex_lower(std::string_view bytes);

}  // namespace tavrin::platform

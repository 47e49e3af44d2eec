// SHA-256 digests as text: 64 lower-case hexadecimal characters, the one form
// digests take everywhere (file names, release records, entity tags).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::core {

// SHA-256 of the bytes as 64 lower-case hexadecimal characters (empty, and so
// equal to no digest, only if the crypto library itself fails).
std::string sha256_hex(std::string_view bytes);
std::string sha256_hex(std::span<const std::byte> bytes);

// True for exactly 64 characters of 0-9 and a-f.
bool is_sha256_hex(std::string_view text);

}  // namespace tavrin::core

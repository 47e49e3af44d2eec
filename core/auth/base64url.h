// base64url without padding (RFC 4648 section 5), as OAuth uses it for PKCE
// values and JSON Web Tokens.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::core::auth {

std::string base64url_encode(std::span<const std::byte> bytes);

// Strict: refuses "=" anywhere, any character outside A-Z a-z 0-9 "-" "_",
// a length that leaves a single character over, and leftover bits that are
// not zero, so every byte string has exactly one accepted form.
std::optional<std::string> base64url_decode(std::string_view text);

// Lenient: trailing "=" are dropped, leftover bits that do not fill a byte
// are dropped; nothing for any other character ("=" inside included).
std::optional<std::string> base64url_decode_lenient(std::string_view text);

}  // namespace tavrin::core::auth

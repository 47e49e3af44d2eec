/*
 * The other overloads only view their input as bytes and pass it to the std::byte one, which looks
 * up two digits per byte.
 */
#include "platform/hex.h"

namespace tavrin::platform {

std::string to_hex_lower(std::span<const std::byte> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::byte b : bytes) {
    const auto value = std::to_integer<unsigned>(b);
    // High half first: 0xAF gives digits 10 and 15, "af".
    out += digits[value >> 4];
    out += digits[value & 0x0F];
  }
  return out;
}

std::string to_hex_lower(std::span<const std::uint8_t> bytes) { return to_hex_lower(std::as_bytes(bytes)); }

std::string to_hex_lower(std::string_view bytes) {
  return to_hex_lower(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

}  // namespace tavrin::platform

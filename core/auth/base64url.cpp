/*
 * Converts between bytes and base64url text by shifting bits through a 32-bit accumulator. Both
 * decoders share decode_sextets, which hands back the whole bytes and the bits that did not fill
 * one. The strict decoder refuses the text if those bits are not zero, and the lenient one ignores
 * them.
 */
#include "core/auth/base64url.h"

#include <cstdint>
#include <utility>

namespace tavrin::core::auth {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64url_encode(std::span<const std::byte> bytes) {
  std::string out;
  // Rounds 4n/3 up: 1 byte gives 2 characters, 2 give 3 and 3 give 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::byte b : bytes) {
    // Bits already written are left in place and drift out at the top; the mask below hides them.
    bits = (bits << 8) | std::to_integer<std::uint32_t>(b);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 0x3F];
    }
  }
  // The last 2 or 4 bits are filled up with zeros on the right, so the byte 0xFF becomes "_w".
  if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3F];
  return out;
}

namespace {

// The bytes of the characters and the bits left over, or nothing for a
// character outside the alphabet.
struct Decoded {
  std::string bytes;
  std::uint32_t leftover = 0;
};

std::optional<Decoded> decode_sextets(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return Decoded{std::move(out), bits & ((1u << count) - 1)};
}

}  // namespace

std::optional<std::string> base64url_decode(std::string_view text) {
  // A single character over holds only six bits. The leftover check would miss "A", whose bits are
  // all zero.
  if (text.size() % 4 == 1) return std::nullopt;
  auto decoded = decode_sextets(text);
  if (!decoded || decoded->leftover != 0) return std::nullopt;
  return std::move(decoded->bytes);
}

std::optional<std::string> base64url_decode_lenient(std::string_view text) {
  while (text.ends_with('=')) text.remove_suffix(1);
  auto decoded = decode_sextets(text);
  if (!decoded) return std::nullopt;
  return std::move(decoded->bytes);
}

}  // namespace tavrin::core::auth

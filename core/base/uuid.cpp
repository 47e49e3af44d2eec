/*
 * Turns 16 random bytes into a version-4 UUID by overwriting the version and variant bits and
 * hyphenating the hexadecimal text.
 */
#include "core/base/uuid.h"

#include <array>
#include <cstddef>
#include <span>

#include "platform/hex.h"
#include "platform/random.h"

namespace tavrin::core {

std::expected<std::string, platform::OsError> new_uuid() {
  std::array<std::byte, 16> bytes{};
  if (auto filled = platform::fill_random(bytes); !filled) return std::unexpected(filled.error());
  // The high half becomes the version digit 4: 0xAB turns into 0x4B.
  bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};
  // The top two bits become 10: 0xFF turns into 0xBF.
  bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};
  const std::span<const std::byte> all(bytes);
  return platform::to_hex_lower(all.subspan(0, 4)) + '-' + platform::to_hex_lower(all.subspan(4, 2)) + '-' +
         platform::to_hex_lower(all.subspan(6, 2)) + '-' + platform::to_hex_lower(all.subspan(8, 2)) + '-' +
         platform::to_hex_lower(all.subspan(10));
}

}  // namespace tavrin::core

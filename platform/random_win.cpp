/*
 * Fills a buffer from the system's preferred random generator, piece by piece. The first failing
 * call ends the work, and the pieces before it stay written.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "platform/random.h"

namespace tavrin::platform {

std::expected<void, OsError> fill_random(std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    // One call takes a 32-bit length, so a 5 GiB buffer needs two rounds.
    const auto chunk =
        static_cast<ULONG>(std::min<std::size_t>(buffer.size(), std::numeric_limits<ULONG>::max()));
    NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buffer.data()), chunk,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return std::unexpected(
          OsError(ErrorKind::Other, "the system's random generator failed (status " +
                                        std::to_string(static_cast<unsigned long>(status)) + ")"));
    }
    buffer = buffer.subspan(chunk);
  }
  return {};
}

}  // namespace tavrin::platform

#include <sys/random.h>

#include <cerrno>

#include "platform/random.h"

namespace tavrin::platform {

std::expected<void, OsError> fill_random(std::span<std::byte> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // getrandom may return fewer bytes than asked for large requests or when
    // a signal arrives; keep going until the buffer is full.
    ssize_t n = ::getrandom(buffer.data() + done, buffer.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OsError::last());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace tavrin::platform

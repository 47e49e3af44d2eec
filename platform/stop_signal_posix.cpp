#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signal.h"

namespace tavrin::platform {

// A pipe that never empties once written: every poll on its reading end sees
// it readable from then on.
std::expected<StopSignal, OsError> StopSignal::create() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(OsError::last());
  return StopSignal(ends[0], ends[1]);
}

StopSignal::~StopSignal() {
  if (wait_ >= 0) ::close(static_cast<int>(wait_));
  if (raise_ >= 0) ::close(static_cast<int>(raise_));
}

void StopSignal::raise() {
  const char byte = 1;
  // A full pipe (EAGAIN) is raised already.
  while (::write(static_cast<int>(raise_), &byte, 1) < 0 && errno == EINTR) {
  }
}

bool StopSignal::raised() const {
  pollfd fd{static_cast<int>(wait_), POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

}  // namespace tavrin::platform

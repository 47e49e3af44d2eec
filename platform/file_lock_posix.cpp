#include <sys/file.h>

#include <cerrno>

#include "platform/file_lock.h"

// flock, not fcntl: fcntl locks neither exclude other handles of the same
// process nor survive the closing of any other descriptor of the file.

namespace tavrin::platform {

std::expected<std::optional<FileLock>, OsError> try_lock_file(File file, LockMode mode) {
  int operation = (mode == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  for (;;) {
    if (::flock(file.native_handle(), operation) == 0) return FileLock(std::move(file), mode);
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::nullopt;
    return std::unexpected(OsError::last());
  }
}

void FileLock::release() {
  // Closing our descriptor would release the lock too, unless a child
  // process inherited it; unlocking first makes the release certain.
  if (file_.is_open()) {
    ::flock(file_.native_handle(), LOCK_UN);
    (void)file_.close();
  }
}

}  // namespace tavrin::platform

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/owner_only.h"

namespace tavrin::platform {

std::expected<void, OsError> restrict_to_owner(const std::filesystem::path& path) {
  // One descriptor for the look and the change, so both concern the same
  // file. Non-blocking, so a pipe found there cannot hold the open.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(OsError::last());
  struct stat info {};
  std::expected<void, OsError> result;
  if (::fstat(fd, &info) != 0) {
    result = std::unexpected(OsError::last());
  } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 07700) != 0) {
    result = std::unexpected(OsError::last());
  }
  ::close(fd);
  return result;
}

}  // namespace tavrin::platform

/*
 * Asks statvfs for the free space open to this user and returns it in bytes.
 */
#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

#include "platform/disk_space.h"

namespace tavrin::platform {

std::expected<std::uint64_t, OsError> available_space(const std::filesystem::path& path) {
  // c_str() would end at the NUL and measure a different, shorter path.
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "path contains a NUL byte"));
  }
  struct statvfs info {};
  int rc;
  do {
    rc = ::statvfs(path.c_str(), &info);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(OsError::last());
  std::uint64_t blocks = info.f_bavail;
  std::uint64_t block_bytes = info.f_frsize;
  // Dividing first finds an overflow before the product can wrap; the result is then capped.
  if (block_bytes != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block_bytes) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * block_bytes;
}

}  // namespace tavrin::platform

/*
 * Reads a file's creation time through Linux statx, for the age order used in pruning.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "launcher/services/log_writer.h"

namespace tavrin::launcher::services::detail {

std::optional<platform::WallTime> file_creation_time(const std::filesystem::path& path) {
  struct statx status {};
  // A symbolic link is dated itself, not its target.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &status) != 0) {
    return std::nullopt;
  }
  // The returned mask, not the request, tells whether the file system supplied a birth time.
  const statx_timestamp& stamp = (status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_mtime;
  return platform::WallTime(std::chrono::duration_cast<platform::WallTime::duration>(
      std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

}  // namespace tavrin::launcher::services::detail

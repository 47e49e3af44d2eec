#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/owner_only.h"

namespace tavrin::platform {

namespace {

// The umask before keep_new_files_to_owner(), or -1.
std::atomic<int> started_mask{-1};

}  // namespace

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

std::expected<bool, OsError> belongs_to_this_user(const std::filesystem::path& path) {
  // stat, not open: another user's folder closed to us still says whose it is.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(OsError::last());
  return info.st_uid == ::geteuid();
}

void keep_new_files_to_owner() {
  const mode_t previous = ::umask(private_file_mask);
  int expected = -1;
  // A second call keeps the first one's mask: by then the mask is ours.
  started_mask.compare_exchange_strong(expected, static_cast<int>(previous));
}

std::optional<std::uint32_t> started_file_mask() {
  const int mask = started_mask.load();
  if (mask < 0) return std::nullopt;
  return static_cast<std::uint32_t>(mask);
}

}  // namespace tavrin::platform

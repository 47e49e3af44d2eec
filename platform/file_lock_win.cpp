#include <windows.h>

#include "platform/file_lock.h"
#include "platform/native_handle_win.h"
#include "platform/system_call_win.h"

// LockFileEx over the whole file with the fail-immediately flag: a lock
// excludes other handles of this process as well as other processes.

namespace tavrin::platform {

std::expected<std::optional<FileLock>, OsError> try_lock_file(File file, LockMode mode) {
  OVERLAPPED at_start{};
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (::LockFileEx(handle_of(file.native_handle()), flags, 0, MAXDWORD, MAXDWORD, &at_start)) {
    return FileLock(std::move(file), mode);
  }
  if (::GetLastError() == ERROR_LOCK_VIOLATION) return std::nullopt;
  return last_error();
}

void FileLock::release() {
  if (file_.is_open()) {
    OVERLAPPED at_start{};
    ::UnlockFileEx(handle_of(file_.native_handle()), 0, MAXDWORD, MAXDWORD, &at_start);
    (void)file_.close();
  }
}

}  // namespace tavrin::platform

#include <windows.h>

#include "platform/process_info.h"
#include "platform/system_call_win.h"

namespace tavrin::platform {

ProcessId current_process_id() { return static_cast<ProcessId>(::GetCurrentProcessId()); }

std::expected<std::optional<std::uint64_t>, OsError> process_start_time(ProcessId pid) {
  if (pid == 0) return std::nullopt;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) {
    // No such process: the id names nothing (any more).
    if (::GetLastError() == ERROR_INVALID_PARAMETER) return std::nullopt;
    return last_error();
  }
  // A process that has ended keeps its id while a handle to it is open.
  const DWORD state = ::WaitForSingleObject(process, 0);
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  const BOOL timed = ::GetProcessTimes(process, &created, &exited, &kernel, &user);
  auto error = timed ? std::optional<OsError>() : OsError::last();
  ::CloseHandle(process);
  if (state == WAIT_OBJECT_0) return std::nullopt;
  if (error) return std::unexpected(*error);
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace tavrin::platform

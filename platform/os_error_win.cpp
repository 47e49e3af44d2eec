#include <windows.h>

#include "platform/os_error.h"
#include "platform/wide_text_win.h"

namespace tavrin::platform {
namespace {

// A quota used up on the volume; mingw-w64's headers lack its name.
constexpr int error_disk_quota_exceeded = 1295;

// The one table from Windows error codes to kinds, Winsock's (WSAGetLastError)
// among them, giving the kind that os_error_posix.cpp gives the errno of the
// same condition: a full disk or a used-up quota is StorageFull, any time-out
// TimedOut, a connection the peer reset or gave up a broken pipe.
constexpr OsCodeKind windows_code_kinds[] = {
    {ERROR_FILE_NOT_FOUND, ErrorKind::NotFound},
    {ERROR_PATH_NOT_FOUND, ErrorKind::NotFound},
    {ERROR_INVALID_DRIVE, ErrorKind::NotFound},
    {ERROR_BAD_NETPATH, ErrorKind::NotFound},
    {ERROR_DIRECTORY, ErrorKind::NotFound},
    {ERROR_MOD_NOT_FOUND, ErrorKind::NotFound},
    {ERROR_ACCESS_DENIED, ErrorKind::PermissionDenied},
    {ERROR_WRITE_PROTECT, ErrorKind::PermissionDenied},
    {ERROR_PRIVILEGE_NOT_HELD, ErrorKind::PermissionDenied},
    {ERROR_FILE_EXISTS, ErrorKind::AlreadyExists},
    {ERROR_ALREADY_EXISTS, ErrorKind::AlreadyExists},
    {ERROR_DIR_NOT_EMPTY, ErrorKind::AlreadyExists},
    {WSAEWOULDBLOCK, ErrorKind::WouldBlock},
    {ERROR_INVALID_PARAMETER, ErrorKind::InvalidInput},
    {ERROR_INVALID_NAME, ErrorKind::InvalidInput},
    {ERROR_BAD_PATHNAME, ErrorKind::InvalidInput},
    {ERROR_FILENAME_EXCED_RANGE, ErrorKind::InvalidInput},
    {ERROR_CANT_RESOLVE_FILENAME, ErrorKind::InvalidInput},
    {ERROR_BAD_EXE_FORMAT, ErrorKind::InvalidData},
    {ERROR_INVALID_DATA, ErrorKind::InvalidData},
    {ERROR_DISK_FULL, ErrorKind::StorageFull},
    {ERROR_HANDLE_DISK_FULL, ErrorKind::StorageFull},
    {error_disk_quota_exceeded, ErrorKind::StorageFull},
    {ERROR_FILE_TOO_LARGE, ErrorKind::StorageFull},
    {ERROR_TIMEOUT, ErrorKind::TimedOut},
    {ERROR_SEM_TIMEOUT, ErrorKind::TimedOut},
    {WAIT_TIMEOUT, ErrorKind::TimedOut},
    {WSAETIMEDOUT, ErrorKind::TimedOut},
    {ERROR_OPERATION_ABORTED, ErrorKind::Interrupted},
    {WSAEINTR, ErrorKind::Interrupted},
    {ERROR_BROKEN_PIPE, ErrorKind::BrokenPipe},
    {ERROR_NO_DATA, ErrorKind::BrokenPipe},
    {ERROR_PIPE_NOT_CONNECTED, ErrorKind::BrokenPipe},
    {WSAECONNRESET, ErrorKind::BrokenPipe},
    {WSAECONNABORTED, ErrorKind::BrokenPipe},
    {ERROR_HANDLE_EOF, ErrorKind::UnexpectedEof},
    {ERROR_NOT_SUPPORTED, ErrorKind::Unsupported},
    {ERROR_CALL_NOT_IMPLEMENTED, ErrorKind::Unsupported},
    {ERROR_SHARING_VIOLATION, ErrorKind::Other},
    {ERROR_LOCK_VIOLATION, ErrorKind::Other},
};

constexpr int windows_sharing_violation_codes[] = {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION};
// Access denied is what a file held for a moment gives as often as a
// sharing violation: its deletion is pending while another handle is open,
// or it is the image of a program that has only just ended.
constexpr int windows_retryable_codes[] = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                                           ERROR_LOCK_VIOLATION};

}  // namespace

const std::span<const OsCodeKind> OsError::code_kinds = windows_code_kinds;
const std::span<const int> OsError::sharing_violation_codes = windows_sharing_violation_codes;
const std::span<const int> OsError::retryable_codes = windows_retryable_codes;

// The system's own text, without its closing period and line break.
std::string OsError::message_of(int code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) {
    // No English text installed: the user's language, else a plain number.
    length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  }
  if (length == 0 || buffer == nullptr) return "Unknown error " + std::to_string(code);
  std::wstring_view text(buffer, length);
  while (!text.empty() &&
         (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.')) {
    text.remove_suffix(1);
  }
  std::string out = from_wide(text);
  ::LocalFree(buffer);
  return out;
}

int OsError::last_code() { return static_cast<int>(::GetLastError()); }

}  // namespace tavrin::platform

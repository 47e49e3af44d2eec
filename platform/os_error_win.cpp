#include <windows.h>

#include "platform/os_error.h"
#include "platform/wide_text_win.h"

namespace tavrin::platform {
namespace {

struct CodeKind {
  int code;
  ErrorKind kind;
};

// The one table from Windows error codes to kinds, Winsock's (WSAGetLastError)
// among them: a connection the peer reset or gave up is a broken pipe, as
// ECONNRESET is on Linux. The sharing violation (32) and the lock violation
// (33) are the only passing failures: another program holds the file for a
// moment (see is_sharing_violation).
constexpr CodeKind code_kinds[] = {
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
    {ERROR_INVALID_PARAMETER, ErrorKind::InvalidInput},
    {ERROR_INVALID_NAME, ErrorKind::InvalidInput},
    {ERROR_BAD_PATHNAME, ErrorKind::InvalidInput},
    {ERROR_FILENAME_EXCED_RANGE, ErrorKind::InvalidInput},
    {ERROR_CANT_RESOLVE_FILENAME, ErrorKind::InvalidInput},
    {ERROR_BAD_EXE_FORMAT, ErrorKind::InvalidData},
    {ERROR_INVALID_DATA, ErrorKind::InvalidData},
    {ERROR_DISK_FULL, ErrorKind::StorageFull},
    {ERROR_HANDLE_DISK_FULL, ErrorKind::StorageFull},
    {ERROR_TIMEOUT, ErrorKind::TimedOut},
    {WAIT_TIMEOUT, ErrorKind::TimedOut},
    {WSAETIMEDOUT, ErrorKind::TimedOut},
    {ERROR_OPERATION_ABORTED, ErrorKind::Interrupted},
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

constexpr int sharing_violation_codes[] = {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION};

ErrorKind kind_of(int code) {
  for (const auto& entry : code_kinds) {
    if (entry.code == code) return entry.kind;
  }
  return ErrorKind::Other;
}

// The system's own text, without its closing period and line break.
std::string message_of(int code) {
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

}  // namespace

OsError OsError::from_code(int code) { return OsError(kind_of(code), code, message_of(code)); }

OsError OsError::last() { return from_code(static_cast<int>(::GetLastError())); }

bool OsError::is_sharing_violation() const {
  if (!raw_code_) return false;
  for (int code : sharing_violation_codes) {
    if (*raw_code_ == code) return true;
  }
  return false;
}

}  // namespace tavrin::platform

#include "platform/wide_text_win.h"

#include <windows.h>

#include "platform/system_call_win.h"
#include "platform/utf8.h"

namespace tavrin::platform {
namespace {

// CreateDirectoryW leaves room for an 8.3 file name in the folder: from this
// length on, a plain path may fail where its \\?\ form succeeds.
constexpr std::size_t long_path_chars = MAX_PATH - 12;

// The full path the system makes of `path`, or the system's error.
std::expected<std::wstring, OsError> full_path(const std::wstring& path) {
  std::wstring full(path.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return last_error();
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);  // n counts the closing NUL when the buffer was too small
  }
}

}  // namespace

std::expected<std::wstring, OsError> to_wide(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "text contains a NUL byte"));
  }
  if (!is_valid_utf8(text)) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "text is not valid UTF-8"));
  }
  return utf8_to_utf16<wchar_t>(text);
}

std::string from_wide(std::wstring_view text) { return utf16_to_utf8(text); }

std::expected<std::wstring, OsError> wide_path(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  if (native.find(L'\0') != std::wstring::npos) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "path contains a NUL byte"));
  }
  if (native.starts_with(L"\\\\?\\") || native.starts_with(L"\\\\.\\")) return native;
  // A relative path is as long as the folder it is taken from makes it.
  if (native.size() < long_path_chars && path.is_absolute()) return native;
  auto full = full_path(native);
  if (!full) return full;
  if (native.size() < long_path_chars && full->size() < long_path_chars) return native;
  if (full->starts_with(L"\\\\?\\") || full->starts_with(L"\\\\.\\")) return full;
  // \\server\share\x -> \\?\UNC\server\share\x; C:\x -> \\?\C:\x.
  if (full->starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);
  return L"\\\\?\\" + *full;
}

}  // namespace tavrin::platform

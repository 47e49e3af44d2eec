/*
 * Checks the target, turns it into wide text, hands it to the Windows shell and maps the shell's
 * answer to success, NotFound or Other.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/desktop_open.h"
#include "platform/wide_text_win.h"

namespace tavrin::platform {

std::expected<void, OsError> open_with_desktop(const std::string& target) {
  if (target.empty() || target.front() == '-') {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "not an address or a folder"));
  }
  auto wide = to_wide(target);
  if (!wide) return std::unexpected(wide.error());
  // The shell starts the handler without handing it our handles.
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a number dressed as a handle: above 32 means success, and lower values
  // are error codes, such as 2 for a file not found.
  if (result > 32) return {};
  if (result == SE_ERR_NOASSOC || result == SE_ERR_FNF || result == SE_ERR_PNF) {
    return std::unexpected(OsError(ErrorKind::NotFound, "no program is set to open it"));
  }
  return std::unexpected(OsError(ErrorKind::Other, "the shell could not open it"));
}

}  // namespace tavrin::platform

/*
 * Reads and removes variables through the wide Windows calls, converting names and values from and
 * to UTF-8.
 */
#include <windows.h>

#include "platform/environment.h"
#include "platform/wide_text_win.h"

namespace tavrin::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  auto wide_name = to_wide(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    // Zero is also the result for an empty value, so the error code, cleared beforehand, decides.
    const DWORD n =
        ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    // A value of 100 characters first gives n = 101; the second pass then returns 100 and fits.
    if (n < value.size()) {
      value.resize(n);
      return from_wide(value);
    }
    value.resize(n);  // n counts the closing NUL when the value did not fit
  }
}

void remove_environment_variable(std::string_view name) {
  auto wide_name = to_wide(name);
  if (wide_name) ::SetEnvironmentVariableW(wide_name->c_str(), nullptr);
}

}  // namespace tavrin::platform

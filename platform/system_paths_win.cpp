#include <windows.h>
// windows.h first: shlobj.h needs its types.
#include <shlobj.h>

#include "platform/system_call_win.h"
#include "platform/system_paths.h"

namespace tavrin::platform {
namespace {

std::expected<std::filesystem::path, OsError> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* text = nullptr;
  HRESULT rc = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
  if (FAILED(rc)) {
    if (text != nullptr) ::CoTaskMemFree(text);
    return std::unexpected(OsError(ErrorKind::NotFound, "known folder not found"));
  }
  std::filesystem::path path(text);
  ::CoTaskMemFree(text);
  return path;
}

}  // namespace

// The roaming application data for settings, the local one for data.
std::expected<std::filesystem::path, OsError> user_config_dir() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::expected<std::filesystem::path, OsError> user_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::expected<std::filesystem::path, OsError> current_exe() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return last_error();
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    // Cut short: try again with more room.
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tavrin::platform

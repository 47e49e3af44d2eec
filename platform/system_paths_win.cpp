#include <windows.h>
// windows.h first: shlobj.h and psapi.h need its types.
#include <psapi.h>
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

// The file a loaded module was mapped from; nullptr names the executable.
std::expected<std::filesystem::path, OsError> module_file(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return last_error();
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    // Cut short: try again with more room.
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// The roaming application data for settings, the local one for data.
std::expected<std::filesystem::path, OsError> user_config_dir() {
  return known_folder(FOLDERID_RoamingAppData);
}

std::expected<std::filesystem::path, OsError> user_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::expected<std::filesystem::path, OsError> current_exe() { return module_file(nullptr); }

// An image (the executable, a DLL) stays mapped while it is loaded: Windows
// renames its file but deletes no name of it, and so moves nothing over it.
std::vector<Metadata> running_files_renamed_only() {
  std::vector<HMODULE> modules(64);
  for (;;) {
    DWORD needed = 0;
    const auto bytes = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    if (!::EnumProcessModules(::GetCurrentProcess(), modules.data(), bytes, &needed)) {
      modules.assign(1, nullptr);  // the executable alone
      break;
    }
    if (needed <= bytes) {
      modules.resize(needed / sizeof(HMODULE));
      break;
    }
    modules.resize(needed / sizeof(HMODULE) + 16);
  }
  std::vector<Metadata> files;
  for (HMODULE module : modules) {
    auto path = module_file(module);
    if (!path) continue;
    if (auto file = symlink_metadata(*path)) files.push_back(*file);
  }
  return files;
}

}  // namespace tavrin::platform

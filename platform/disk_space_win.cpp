#include <windows.h>

#include "platform/disk_space.h"

namespace tavrin::platform {

std::expected<std::uint64_t, OsError> available_space(const std::filesystem::path& path) {
  std::wstring folder = path.native();
  if (folder.find(L'\0') != std::wstring::npos) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "path contains a NUL byte"));
  }
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(OsError::last());
  // The call takes a folder, named with a closing separator (a share's root
  // needs one): a file stands for the folder that holds it.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    folder = path.parent_path().native();
    if (folder.empty()) folder = L".";
  }
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  ULARGE_INTEGER available{};
  // The space this user may use: quotas counted, nothing reserved for others.
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
    return std::unexpected(OsError::last());
  }
  return available.QuadPart;
}

}  // namespace tavrin::platform

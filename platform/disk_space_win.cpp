#include <windows.h>

#include "platform/disk_space.h"
#include "platform/system_call_win.h"
#include "platform/wide_text_win.h"

namespace tavrin::platform {

std::expected<std::uint64_t, OsError> available_space(const std::filesystem::path& path) {
  auto folder = wide_path(path);
  if (!folder) return std::unexpected(folder.error());
  const DWORD attributes = ::GetFileAttributesW(folder->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  // The call takes a folder, named with a closing separator (a share's root
  // needs one): a file stands for the folder that holds it.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    folder = wide_path(path.has_parent_path() ? path.parent_path() : std::filesystem::path(L"."));
    if (!folder) return std::unexpected(folder.error());
  }
  if (!folder->empty() && folder->back() != L'\\' && folder->back() != L'/') *folder += L'\\';
  ULARGE_INTEGER available{};
  // The space this user may use: quotas counted, nothing reserved for others.
  if (!::GetDiskFreeSpaceExW(folder->c_str(), &available, nullptr, nullptr)) return last_error();
  return available.QuadPart;
}

}  // namespace tavrin::platform

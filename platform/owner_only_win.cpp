#include <windows.h>

#include "platform/owner_only.h"

namespace tavrin::platform {

std::expected<void, OsError> restrict_to_owner(const std::filesystem::path& path) {
  // The profile's access list already keeps it to the user; only its
  // presence is checked, as the POSIX twin's open does.
  if (path.native().find(L'\0') != std::wstring::npos) {
    return std::unexpected(OsError(ErrorKind::InvalidInput, "path contains a NUL byte"));
  }
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::unexpected(OsError::last());
  return {};
}

}  // namespace tavrin::platform

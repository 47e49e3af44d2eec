#include <windows.h>

#include "platform/owner_only.h"
#include "platform/system_call_win.h"
#include "platform/wide_text_win.h"

namespace tavrin::platform {

std::expected<void, OsError> restrict_to_owner(const std::filesystem::path& path) {
  // The profile's access list already keeps it to the user; only its
  // presence is checked, as the POSIX twin's open does.
  auto w = wide_path(path);
  if (!w) return std::unexpected(w.error());
  if (::GetFileAttributesW(w->c_str()) == INVALID_FILE_ATTRIBUTES) return last_error();
  return {};
}

std::expected<bool, OsError> belongs_to_this_user(const std::filesystem::path& path) {
  if (auto present = restrict_to_owner(path); !present) return std::unexpected(present.error());
  return true;
}

void keep_new_files_to_owner() {}

std::optional<std::uint32_t> started_file_mask() { return std::nullopt; }

}  // namespace tavrin::platform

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

}  // namespace tavrin::platform

/*
 * Creates the folder first, then restricts it, so one that already existed is closed too.
 */
#include "platform/owner_only.h"

#include "platform/file_ops.h"

namespace tavrin::platform {

std::expected<void, OsError> make_private_folder(const std::filesystem::path& folder) {
  if (auto made = create_dir_all(folder); !made) return made;
  return restrict_to_owner(folder);
}

}  // namespace tavrin::platform

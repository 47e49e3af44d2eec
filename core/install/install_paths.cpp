#include "core/install/install_paths.h"

#include <string>
#include <string_view>

#include "core/base/file_retry.h"
#include "platform/file_ops.h"
#include "platform/utf8.h"

namespace tavrin::core::install {

namespace fs = std::filesystem;

namespace {

std::unexpected<PatchError> unsafe_path() { return std::unexpected(PatchError(PatchError::UnsafePath{})); }

}  // namespace

std::expected<fs::path, PatchError> join_install_path(const fs::path& base, const fs::path& relative,
                                                      platform::Sleeper& sleeper) {
  const std::string& text = relative.native();
  if (text.starts_with('/')) return unsafe_path();
  fs::path built = base;
  bool first = true;
  // Once an entry is missing, nothing below it can exist: later components
  // are only checked for their form.
  bool exists = true;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view name(text.data() + start, end - start);
    start = end + 1;
    if (name == "..") return unsafe_path();
    if (name == ".") {
      if (first) return unsafe_path();
      continue;
    }
    if (name.empty()) continue;
    first = false;
    built /= name;
    if (!exists) continue;
    auto metadata = retry_metadata(built, sleeper);
    if (!metadata) {
      if (metadata.error().kind() == platform::ErrorKind::NotFound) {
        exists = false;
        continue;
      }
      return std::unexpected(PatchError(
          PatchError::Filesystem{"inspect installation path", built, std::move(metadata.error())}));
    }
    if (metadata->is_link()) return unsafe_path();
  }
  return built;
}

std::expected<fs::path, PatchError> create_install_dir(const fs::path& base, const fs::path& relative,
                                                       platform::Sleeper& sleeper) {
  auto folder = join_install_path(base, relative, sleeper);
  if (!folder) return folder;
  if (auto created =
          attach_fs_context(retry_create_dir_all(*folder, sleeper), "create installation directory", *folder);
      !created) {
    return std::unexpected(std::move(created.error()));
  }
  return folder;
}

std::expected<void, PatchError> ensure_parent_dir_once(std::set<fs::path>& created, const fs::path& base,
                                                       const fs::path& relative, platform::Sleeper& sleeper) {
  fs::path parent = relative.parent_path();
  if (parent.empty() || created.contains(parent)) return {};
  if (!platform::is_valid_utf8(parent.native())) return unsafe_path();
  if (auto made = create_install_dir(base, parent, sleeper); !made) {
    return std::unexpected(std::move(made.error()));
  }
  created.insert(std::move(parent));
  return {};
}

std::expected<void, PatchError> remove_file_if_present(const fs::path& path, platform::Sleeper& sleeper) {
  if (auto cleared = clear_read_only(path, sleeper); !cleared) return cleared;
  auto removed = retry_remove_file(path, sleeper);
  if (!removed && removed.error().kind() == platform::ErrorKind::NotFound) return {};
  return attach_fs_context(std::move(removed), "remove file", path);
}

std::expected<bool, platform::OsError> paths_share_file(const fs::path& first, const fs::path& second) {
  auto identity =
      [](const fs::path& path) -> std::expected<std::pair<std::uint64_t, std::uint64_t>, platform::OsError> {
    auto file = platform::File::open(path, {.read = true});
    if (!file) return std::unexpected(std::move(file.error()));
    auto metadata = file->metadata();
    if (!metadata) return std::unexpected(std::move(metadata.error()));
    return std::pair(metadata->volume_id, metadata->file_index);
  };
  auto a = identity(first);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = identity(second);
  if (!b) return std::unexpected(std::move(b.error()));
  return *a == *b;
}

}  // namespace tavrin::core::install

#include "core/install/install_paths.h"

#include <string>
#include <string_view>

#include "core/base/file_retry.h"
#include "platform/file_ops.h"
#include "platform/utf8.h"

namespace tavrin::core::install {

namespace fs = std::filesystem;

bool KnownFolders::contains(const fs::path& folder) const {
  std::lock_guard lock(mutex_);
  return folders_.contains(folder.native());
}

void KnownFolders::insert(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  folders_.insert(folder.native());
}

namespace {

std::unexpected<PatchError> unsafe_path() { return std::unexpected(PatchError(PatchError::UnsafePath{})); }

std::expected<fs::path, PatchError> join_checked(const fs::path& base, const fs::path& relative,
                                                 KnownFolders* known, platform::Sleeper& sleeper) {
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
    // A folder on the way that this operation already proved; the last
    // component is always looked at.
    const bool last = text.find_first_not_of('/', start) == std::string::npos;
    if (known != nullptr && !last && known->contains(built)) continue;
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
    if (known != nullptr && metadata->is_dir()) known->insert(built);
  }
  return built;
}

std::expected<fs::path, PatchError> create_checked(const fs::path& base, const fs::path& relative,
                                                   KnownFolders* known, platform::Sleeper& sleeper) {
  auto folder = join_checked(base, relative, known, sleeper);
  if (!folder) return folder;
  if (auto created =
          attach_fs_context(retry_create_dir_all(*folder, sleeper), "create installation directory", *folder);
      !created) {
    return std::unexpected(std::move(created.error()));
  }
  if (known != nullptr) {
    // Proven on the way, or made just now.
    for (fs::path made = *folder; made != base && made.has_relative_path(); made = made.parent_path()) {
      known->insert(made);
    }
  }
  return folder;
}

std::expected<void, PatchError> ensure_parent_checked(std::set<fs::path>& created, const fs::path& base,
                                                      const fs::path& relative, KnownFolders* known,
                                                      platform::Sleeper& sleeper) {
  fs::path parent = relative.parent_path();
  if (parent.empty() || created.contains(parent)) return {};
  if (!platform::is_valid_utf8(parent.native())) return unsafe_path();
  if (auto made = create_checked(base, parent, known, sleeper); !made) {
    return std::unexpected(std::move(made.error()));
  }
  created.insert(std::move(parent));
  return {};
}

}  // namespace

std::expected<fs::path, PatchError> join_install_path(const fs::path& base, const fs::path& relative,
                                                      platform::Sleeper& sleeper) {
  return join_checked(base, relative, nullptr, sleeper);
}

std::expected<fs::path, PatchError> join_install_path(const fs::path& base, const fs::path& relative,
                                                      KnownFolders& known, platform::Sleeper& sleeper) {
  return join_checked(base, relative, &known, sleeper);
}

std::expected<fs::path, PatchError> create_install_dir(const fs::path& base, const fs::path& relative,
                                                       platform::Sleeper& sleeper) {
  return create_checked(base, relative, nullptr, sleeper);
}

std::expected<fs::path, PatchError> create_install_dir(const fs::path& base, const fs::path& relative,
                                                       KnownFolders& known, platform::Sleeper& sleeper) {
  return create_checked(base, relative, &known, sleeper);
}

std::expected<void, PatchError> ensure_parent_dir_once(std::set<fs::path>& created, const fs::path& base,
                                                       const fs::path& relative, KnownFolders& known,
                                                       platform::Sleeper& sleeper) {
  return ensure_parent_checked(created, base, relative, &known, sleeper);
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

/*
 * Joins relative paths to a base folder, refusing "..", absolute paths and links found below the
 * base, and offers helpers to create folders, remove a file and compare file identity. The joining
 * functions all rest on join_checked, which builds the path from the text alone and then looks at
 * the entries on disk; the base itself is taken as given. Inspecting adds the last entry's
 * metadata, and creating makes the folders once the check has passed. A KnownFolders set carries
 * proved folders from call to call, so later walks can skip them, and a folder swapped for a link
 * after being recorded would go unnoticed.
 */
#include "core/install/install_paths.h"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/base/file_retry.h"
#include "platform/file_ops.h"
#include "platform/utf8.h"

namespace tavrin::core::install {

namespace fs = std::filesystem;
using Entry = std::expected<platform::Metadata, platform::OsError>;

// Lookups share the lock and can run side by side; insert takes it alone.
bool KnownFolders::contains(std::string_view folder) const {
  std::shared_lock lock(mutex_);
  return folders_.contains(folder);
}

void KnownFolders::insert(std::string_view folder) {
  std::unique_lock lock(mutex_);
  folders_.emplace(folder);
}

namespace {

std::unexpected<PatchError> unsafe_path() { return std::unexpected(PatchError(PatchError::UnsafePath{})); }

// `last`, when given, receives what the walk read of the last component;
// it is left alone when the walk stopped short of it.
std::expected<fs::path, PatchError> join_checked(const fs::path& base, const fs::path& relative,
                                                 KnownFolders* known, platform::Sleeper& sleeper,
                                                 std::optional<Entry>* last = nullptr) {
  const std::string& text = relative.native();
  // An absolute path would replace the base rather than extend it.
  if (text.starts_with('/')) return unsafe_path();
  // The names first, for their form alone.
  std::string built = base.native();
  const std::size_t base_end = built.size();
  std::size_t last_start = std::string::npos;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view name(text.data() + start, end - start);
    start = end + 1;
    // Refused even where it seems to stay inside, as in "a/../b": with links on the way, the text
    // alone cannot tell where ".." leads.
    if (name == "..") return unsafe_path();
    if (name == ".") {
      // A "." needs a name before it: "." and "./a" are refused, while "a/./b" joins as "a/b".
      if (last_start == std::string::npos) return unsafe_path();
      continue;
    }
    // Doubled and trailing slashes give empty names, so "a//b/" joins as "a/b".
    if (name.empty()) continue;
    if (!built.empty() && built.back() != '/') built += '/';
    last_start = built.size();
    built += name;
  }
  // An empty relative path names the base itself. Nothing is looked up and `last` stays unset,
  // which inspect_install_path relies on.
  if (last_start == std::string::npos) return base;

  // Then every entry on the way, without following links. A folder this
  // operation proved earlier is passed over; it was proved only once the way
  // to it was, so a proved parent stands for the whole way. The last
  // component is always looked at.
  const std::string_view parent = std::string_view(built).substr(0, last_start - 1);
  // For base "/g" and relative "a/b/c", last_start is 7 and the parent is "/g/a/b"; if that is
  // known, only "/g/a/b/c" is looked up. For "a" alone, last_start is 3, which is base_end + 1, so
  // no folder lies between.
  const bool way_known = known != nullptr && (last_start <= base_end + 1 || known->contains(parent));
  // Where the entry after the one ending at `end` ends; npos past the last.
  const auto next_end = [&](std::size_t end) {
    return end == built.size() ? std::string::npos : std::min(built.find('/', end + 1), built.size());
  };
  // Once an entry is missing, nothing below it can exist.
  bool exists = true;
  // In the same example an unknown way is walked with ends 4, 6 and 8: "/g/a", "/g/a/b", then
  // "/g/a/b/c".
  for (std::size_t end = way_known ? built.size() : next_end(base_end); exists && end != std::string::npos;
       end = next_end(end)) {
    const bool is_last = end == built.size();
    const std::string_view prefix = std::string_view(built).substr(0, end);
    if (known != nullptr && !is_last && known->contains(prefix)) continue;
    const fs::path entry(prefix);
    auto metadata = retry_metadata(entry, sleeper);
    if (!metadata) {
      // Only a missing entry is tolerated. After another error it is unknown whether the entry is
      // a link, so the walk cannot go on.
      if (metadata.error().kind() != platform::ErrorKind::NotFound) {
        return std::unexpected(PatchError(
            PatchError::Filesystem{"inspect installation path", entry, std::move(metadata.error())}));
      }
      exists = false;
      if (last != nullptr && is_last) *last = std::move(metadata);
      continue;
    }
    // Applies to the last component too, so a link is refused even as the final target.
    if (metadata->is_link()) return unsafe_path();
    // Recorded only after the link test, because later calls skip what is in the set. Files are
    // not recorded.
    if (known != nullptr && metadata->is_dir()) known->insert(prefix);
    // Moved out last, since the tests above still read it.
    if (last != nullptr && is_last) *last = std::move(metadata);
  }
  return fs::path(std::move(built));
}

std::expected<fs::path, PatchError> create_checked(const fs::path& base, const fs::path& relative,
                                                   KnownFolders* known, platform::Sleeper& sleeper) {
  // The check runs before anything is created, so a link found on the way stops the call with the
  // disk unchanged.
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
      known->insert(made.native());
    }
  }
  return folder;
}

std::expected<void, PatchError> ensure_parent_checked(std::set<fs::path>& created, const fs::path& base,
                                                      const fs::path& relative, KnownFolders* known,
                                                      platform::Sleeper& sleeper) {
  fs::path parent = relative.parent_path();
  // The set holds parents relative to the base, so many files in one folder cost one creation. One
  // set must therefore not be used with two bases. An empty parent means the file sits directly in
  // the base.
  if (parent.empty() || created.contains(parent)) return {};
  if (!platform::is_valid_utf8(parent.native())) return unsafe_path();
  if (auto made = create_checked(base, parent, known, sleeper); !made) {
    return std::unexpected(std::move(made.error()));
  }
  // Added only after success, so a folder that failed is tried again on the next call.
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

// A missing last component is not a failure here: the path is returned with the NotFound error in
// place of its metadata. The outer error is for a refused path or a walk that could not be
// completed.
std::expected<InspectedPath, PatchError> inspect_install_path(const fs::path& base, const fs::path& relative,
                                                              KnownFolders& known,
                                                              platform::Sleeper& sleeper) {
  std::optional<Entry> last;
  auto path = join_checked(base, relative, &known, sleeper, &last);
  if (!path) return std::unexpected(std::move(path.error()));
  if (!last) {
    // An unset `last` together with the bare base means that the relative path was empty, so there
    // is no entry to inspect.
    if (*path == base) return unsafe_path();
    // A missing folder on the way: the entry is looked for all the same, for
    // the error a caller would have met.
    last = retry_metadata(*path, sleeper);
  }
  return InspectedPath{std::move(*path), std::move(*last)};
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
  // A failure to clear the flag returns before the removal is tried. NotFound from the removal
  // itself counts as success, since the file is gone either way.
  if (auto cleared = clear_read_only(path, sleeper); !cleared) return cleared;
  auto removed = retry_remove_file(path, sleeper);
  if (!removed && removed.error().kind() == platform::ErrorKind::NotFound) return {};
  return attach_fs_context(std::move(removed), "remove file", path);
}

// Compares what the names lead to, not their text, so two hard links to one file are equal. Both
// numbers are needed, because a file index is unique only within its volume. A path that cannot be
// opened gives an error, not false.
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

/*
 * Moves the launcher's two record files forward, reading them from disk on each call and keeping
 * nothing in memory between calls. A listing is first stored as pending under its target sequence;
 * when a release with that sequence runs, the files only the old listing names are deleted and the
 * pending listing takes its place.
 */
#include "core/selfupdate/launcher_listing.h"

#include <iterator>
#include <unordered_set>
#include <utility>

#include "core/selfupdate/record_files.h"
#include "core/selfupdate/swap.h"
#include "core/selfupdate/text_case.h"
#include "platform/file_ops.h"

namespace tavrin::core::selfupdate {

namespace fs = std::filesystem;
using platform::OsError;

namespace {

std::size_t component_count(const fs::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// Removes the empty folders from `folder` up to, never including, `top`.
void remove_empty_folders(fs::path folder, const fs::path& top) {
  const std::size_t top_depth = component_count(top);
  // The depth test ends the climb when `folder` is not below `top` at all, where comparing for
  // equality alone would go on to the root.
  while (folder != top && component_count(folder) > top_depth) {
    auto metadata = platform::symlink_metadata(folder);
    if (!metadata || metadata->type != platform::FileType::Directory) return;
    // A folder that still has contents cannot be removed, and that ends the climb.
    if (!platform::remove_dir(folder)) return;
    folder = folder.parent_path();
  }
}

}  // namespace

bool path_present(const fs::path& path) { return platform::symlink_metadata(path).has_value(); }

std::expected<void, OsError> record_running_release(const fs::path& data_root,
                                                    std::uint64_t running_sequence) {
  auto state = read_state_file(data_root);
  if (!state) return std::unexpected(std::move(state.error()));
  if (state->floor < running_sequence) {
    state->floor = running_sequence;
    return write_state_file(*state, data_root);
  }
  if (!path_present(data_root / state_file_name)) return write_state_file(*state, data_root);
  return {};
}

std::expected<void, OsError> record_pending_listing(const fs::path& data_root, std::uint64_t target_sequence,
                                                    std::vector<std::string> files) {
  LauncherFilesRecord record = read_launcher_files_file(data_root).value_or(LauncherFilesRecord{});
  record.pending = Listing{.sequence = target_sequence, .files = std::move(files)};
  return write_launcher_files_file(record, data_root);
}

std::expected<bool, OsError> remove_dropped_launcher_files(const fs::path& data_root,
                                                           const fs::path& launcher_folder,
                                                           std::uint64_t running_sequence) {
  // An unfinished swap is the start-up roll-back's business.
  if (path_present(launcher_folder / journal_file_name)) return false;
  auto record = read_launcher_files_file(data_root);
  if (!record) return std::unexpected(std::move(record.error()));
  // After a successful run the pending listing is gone, so a second call returns false here.
  if (!record->pending || record->pending->sequence != running_sequence) return false;

  Listing incoming = std::move(*record->pending);
  // This changes only the copy in memory; the file keeps its pending listing until the write at
  // the end.
  record->pending.reset();
  if (record->installed) {
    std::unordered_set<std::string> kept;
    for (const auto& path : incoming.files) kept.insert(release_path_key(path));
    // With a, b and c installed and a, c and d incoming, only b is deleted. With no installed
    // listing nothing is deleted and the incoming one is simply taken over.
    for (const auto& path : record->installed->files) {
      if (kept.contains(release_path_key(path))) continue;
      auto file = join_release_path(launcher_folder, path);
      if (!file) return std::unexpected(std::move(file.error()));
      // A file that is already gone is no error, so a run that stopped halfway can be repeated.
      if (auto removed = remove_path_if_present(*file); !removed) return std::unexpected(removed.error());
      remove_empty_folders(file->parent_path(), launcher_folder);
    }
  }
  // The listing is replaced only after every deletion has succeeded; saved earlier, it would lose
  // the names of files still to be deleted.
  record->installed = std::move(incoming);
  if (auto saved = write_launcher_files_file(*record, data_root); !saved)
    return std::unexpected(saved.error());
  return true;
}

}  // namespace tavrin::core::selfupdate

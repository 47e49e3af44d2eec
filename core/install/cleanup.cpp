#include "core/install/cleanup.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/base/file_retry.h"
#include "core/base/sha256.h"
#include "core/events/events.h"
#include "core/install/install_paths.h"
#include "core/install/release_paths.h"
#include "core/install/running_pin.h"
#include "core/install/worker_crew.h"
#include "platform/file_ops.h"

namespace tavrin::core::install {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t sha256_hex_chars = 64;
constexpr StaticText installation_target = "tavrin_launcher_core::installation";

bool is_alphanumeric(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

bool is_build_area_name(std::string_view name) { return is_sha256_hex(name); }

bool is_generation_name(std::string_view name) {
  return name.size() == sha256_hex_chars + 1 + slot_suffix_chars &&
         is_sha256_hex(name.substr(0, sha256_hex_chars)) && name[sha256_hex_chars] == '-' &&
         is_alphanumeric(name.substr(sha256_hex_chars + 1));
}

// The folder's entries in one go: a failure to read any of them fails the
// listing.
std::expected<std::vector<platform::DirEntry>, PatchError> listing_of(const fs::path& folder,
                                                                      FsOperation operation,
                                                                      platform::Sleeper& sleeper) {
  return attach_fs_context(retry_file_op([&] { return platform::read_dir(folder); }, sleeper), operation,
                           folder);
}

// An old generation's tree goes side by side: its folders a few levels down
// are removed by a crew of this many threads, then one walk removes what is
// left (the files above those folders and the emptied folders).
constexpr unsigned removal_threads = 3;
// Folders looked for, level by level, before the crew starts.
constexpr std::size_t removal_subtrees = 8 * removal_threads;
constexpr int removal_levels = 3;

// The folders under `tree` at the first level (down to removal_levels) that
// has removal_subtrees of them, or at the deepest level that has any. Links
// are not folders here: the last walk removes them, never following them.
std::expected<std::vector<fs::path>, PatchError> subtrees_of(const fs::path& tree,
                                                             platform::Sleeper& sleeper) {
  std::vector<fs::path> level{tree};
  for (int depth = 0; depth < removal_levels && level.size() < removal_subtrees; ++depth) {
    std::vector<fs::path> below;
    for (const fs::path& folder : level) {
      auto entries = listing_of(folder, "remove obsolete generation", sleeper);
      if (!entries) return std::unexpected(std::move(entries.error()));
      for (platform::DirEntry& entry : *entries) {
        if (entry.type == platform::FileType::Directory) below.push_back(std::move(entry.path));
      }
    }
    if (below.empty()) break;
    level = std::move(below);
  }
  if (level.size() == 1 && level.front() == tree) level.clear();
  return level;
}

// Removes the folder tree `tree` on the crew; the first failure in the
// order of the folders is the one reported.
std::expected<void, PatchError> remove_tree_side_by_side(const fs::path& tree, platform::Sleeper& sleeper) {
  auto subtrees = subtrees_of(tree, sleeper);
  if (!subtrees) return std::unexpected(std::move(subtrees.error()));
  std::vector<std::optional<std::expected<void, platform::OsError>>> removed(subtrees->size());
  WorkerCrew crew(removal_threads);
  crew.for_each(subtrees->size(),
                [&](std::size_t i) { removed[i] = retry_remove_dir_all((*subtrees)[i], sleeper); });
  for (std::size_t i = 0; i < subtrees->size(); ++i) {
    if (!*removed[i]) {
      return attach_fs_context(std::move(*removed[i]), "remove obsolete generation", (*subtrees)[i]);
    }
  }
  return attach_fs_context(retry_remove_dir_all(tree, sleeper), "remove obsolete generation", tree);
}

}  // namespace

std::expected<void, PatchError> remove_obsolete_generations(const InstallStore& store) {
  platform::Clock& clock = store.clock();
  const fs::path& root = store.root();
  auto current = read_current_file(root, clock);
  if (!current) return std::unexpected(std::move(current.error()));
  const fs::path versions = root / versions_dir_name;
  auto entries = listing_of(versions, "list versions directory", clock);
  if (!entries) return std::unexpected(std::move(entries.error()));

  for (const platform::DirEntry& entry : *entries) {
    if (!is_generation_name(entry.name)) continue;
    if (*current && (*current)->slot == entry.name) continue;
    auto generation = join_install_path(root, generation_dir(entry.name), clock);
    if (!generation) return std::unexpected(std::move(generation.error()));
    auto running = join_install_path(*generation, running_dir_name, clock);
    if (!running) return std::unexpected(std::move(running.error()));
    auto pinned = has_live_pins(*running, clock);
    if (!pinned) return std::unexpected(std::move(pinned.error()));
    if (*pinned) continue;
    if (auto removed = remove_tree_side_by_side(*generation, clock); !removed) return removed;
  }
  return {};
}

std::expected<void, PatchError> clean_staging_area(const InstallStore& store, std::string_view root_sha256) {
  platform::Clock& clock = store.clock();
  const fs::path& root = store.root();
  const fs::path staging = root / staging_dir_name;
  auto entries = listing_of(staging, "list staging directory", clock);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const platform::DirEntry& entry : *entries) {
    if (!is_build_area_name(entry.name) || entry.name == root_sha256) continue;
    auto area = join_install_path(root, fs::path(staging_dir_name) / entry.name, clock);
    if (!area) return std::unexpected(std::move(area.error()));
    if (auto removed =
            attach_fs_context(retry_remove_dir_all(*area, clock), "remove obsolete staging", *area);
        !removed) {
      return removed;
    }
  }

  auto game_lock = try_lock_game_exclusive(root, clock);
  if (!game_lock) return std::unexpected(std::move(game_lock.error()));
  if (!*game_lock) return {};  // a game runs: its generation stays, and so do the others for now
  return remove_obsolete_generations(store);
}

void remove_leftover_temporary_files(const InstallStore& store) {
  platform::Clock& clock = store.clock();
  auto entries = listing_of(store.root(), "list installation folder", clock);
  if (!entries) {
    log_event(Level::Warn, installation_target, "listing the installation folder failed")
        .field("error", entries.error().text());
    return;
  }
  for (const platform::DirEntry& entry : *entries) {
    if (entry.type != platform::FileType::File || !platform::is_temporary_file_name(entry.name)) continue;
    auto removed = retry_remove_file(entry.path, clock);
    if (removed || removed.error().kind() == platform::ErrorKind::NotFound) {
      log_event(Level::Info, installation_target, "removed a temporary file a stopped run left")
          .field("path", entry.path.string());
      continue;
    }
    log_event(Level::Warn, installation_target, "removing a temporary file a stopped run left failed")
        .field("path", entry.path.string())
        .field("error", removed.error().text());
  }
}

void cleanup_obsolete_quietly(const InstallStore& store) {
  if (auto removed = remove_obsolete_generations(store); !removed) {
    log_event(Level::Warn, installation_target, "removing old game versions failed")
        .field("error", removed.error().text());
  }
}

}  // namespace tavrin::core::install

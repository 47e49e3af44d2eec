#include "core/install/cleanup.h"

#include <algorithm>
#include <string>

#include "core/base/file_retry.h"
#include "core/base/sha256.h"
#include "core/events/events.h"
#include "core/install/install_paths.h"
#include "core/install/release_paths.h"
#include "core/install/running_pin.h"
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
    if (auto removed = attach_fs_context(retry_remove_dir_all(*generation, clock),
                                         "remove obsolete generation", *generation);
        !removed) {
      return removed;
    }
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

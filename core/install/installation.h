// The game installation on disk, and the handle the launcher keeps of it.
//
// The folder holds store.lock, game.lock, current.json, update.json,
// versions/<slot>/ (one generation each: files/, tables/, index.zst,
// manifest.json, manifest.sig, running/ pins, changes/ during an in-place
// update) and staging/<root sha256>/ build areas. Exactly one generation is
// active: the one current.json names.
//
// Locks are never waited for:
// - store.lock, exclusive: one operation at a time per folder, also across
//   processes. An InstallStore holds it until it is dropped; a second opening
//   fails at once with PatchError::Busy and changes nothing.
// - game.lock: shared by every running game; exclusive, without waiting, for
//   the short steps that change which generation is active or remove
//   generations (commit, activation, journal recovery, clean-up).
// - Order: store.lock before game.lock. Nothing takes store.lock while it
//   holds game.lock.
// Opening a store always finishes an interrupted in-place update first, so
// no caller ever sees a half-updated generation.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/install_errors.h"
#include "core/install/accounting.h"
#include "core/install/install_paths.h"
#include "core/install/install_records.h"
#include "core/install/object_plan.h"
#include "core/install/release_index.h"
#include "core/net/url.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"

namespace tavrin::core {
// The release feed's settings and its pair of HTTP clients live with the
// release client code; the installation only carries them.
struct ReleaseSettings;
struct ReleaseFeed;
class ReleaseTransport;
}  // namespace tavrin::core

namespace tavrin::core::install {

inline constexpr std::string_view store_lock_name = "store.lock";
inline constexpr std::string_view game_lock_name = "game.lock";
inline constexpr std::string_view versions_dir_name = "versions";
inline constexpr std::string_view staging_dir_name = "staging";
inline constexpr std::uint64_t manifest_limit_bytes = 4096;
inline constexpr std::uint64_t signature_limit_bytes = 256;

// One build's progress, kept between builds of the same release: the root it
// belongs to, the groups whose files are all staged, proven where the data
// allowed it and flushed (by group table SHA-256), and the release paths that
// need no final check. The work itself survives on disk in staging/.
struct StagingState {
  std::string root_sha256;
  std::map<std::string, VerifiedGroup, std::less<>> completed_groups;
  ReleasePathSet verified_files;
  // Encoded bytes the download of this staged release came to in all, as
  // its first run planned it (0: not planned yet). A resumed run counts
  // what it no longer fetches as kept against it.
  std::uint64_t download_bytes = 0;
};

// The shared home of the StagingState. A run takes the record out for the
// length of its build and puts it back afterwards; the mutex guards only the
// exchange.
class StagingSlot {
 public:
  // The record; the slot holds an empty one meanwhile.
  StagingState take();
  void put(StagingState state);

 private:
  std::mutex mutex_;
  StagingState state_;
};

// The launcher's handle of the game installation, made once at start-up.
// Each install or activation task works on its own copy; copies share the
// staging slot.
struct Installation {
  std::filesystem::path folder;
  std::shared_ptr<const ReleaseSettings> release_settings;
  // Handed to the game; the launcher fills it from its service settings.
  std::optional<Url> news_url;
  std::shared_ptr<StagingSlot> staging;
  // A run uses this client when present and builds one otherwise.
  std::shared_ptr<ReleaseTransport> release_client;
  // One byte, 1 at construction: a run asks for 2 × this + 1 download
  // workers, so 3 with parallel downloads on and 1 with them off.
  std::uint8_t parallel_downloads = 1;
};

// The settings of one product's release feed as the launcher uses them: the
// feed with the Windows target filled in, the pinned key cached in
// <data folder>/release-key.json.
std::shared_ptr<const ReleaseSettings> launcher_release_settings(const ReleaseFeed& feed,
                                                                 const std::filesystem::path& data_folder);

// Touches no file and takes no lock.
Installation new_installation(std::filesystem::path folder, std::shared_ptr<const ReleaseSettings> settings);

// The installation folder opened for one operation. store.lock is held until
// the store is dropped.
class InstallStore {
 public:
  InstallStore(InstallStore&&) noexcept = default;
  InstallStore& operator=(InstallStore&&) noexcept = default;

  // The canonical path of the folder.
  const std::filesystem::path& root() const { return root_; }
  const std::shared_ptr<ReleaseTransport>& transport() const { return transport_; }
  // Shared by every thread of the operation; only ever added to.
  InstallAccounting& accounting() const { return *accounting_; }
  platform::Clock& clock() const { return *clock_; }
  // The folders this operation has proven under the installation folder.
  KnownFolders& known_folders() const { return *known_folders_; }

 private:
  friend std::expected<InstallStore, PatchError> prepare_installation_folder(
      const std::filesystem::path&, std::shared_ptr<ReleaseTransport>, platform::Clock&);
  InstallStore(std::filesystem::path root, std::shared_ptr<ReleaseTransport> transport,
               platform::FileLock lock, platform::Clock& clock);

  std::filesystem::path root_;
  std::shared_ptr<ReleaseTransport> transport_;
  std::unique_ptr<InstallAccounting> accounting_;
  std::unique_ptr<KnownFolders> known_folders_;
  platform::FileLock store_lock_;
  platform::Clock* clock_;
};

// Opens the folder for one operation: creates it ("create installation
// folder"), resolves its canonical path ("resolve installation folder"),
// locks store.lock without waiting (PatchError::Busy when anything else holds
// it, PatchError::Io when the lock call itself fails), proves the folder writable with a ".tmp" probe it
// removes again
// ("write installation folder", "remove installation probe"), removes the
// temporary files a killed run left in the folder
// (remove_leftover_temporary_files), creates versions/ and staging/, and
// finishes an interrupted in-place update. On
// failure no lock is held. `transport` may be empty for an operation that
// fetches nothing.
std::expected<InstallStore, PatchError> prepare_installation_folder(
    const std::filesystem::path& folder, std::shared_ptr<ReleaseTransport> transport,
    platform::Clock& clock = platform::real_clock());

// prepare_installation_folder with release clients of its own (built first;
// their failure is returned as it is). For the operations that are handed no
// client: the activation and the game start's recovery of an interrupted
// update.
std::expected<InstallStore, PatchError> open_installation(const std::filesystem::path& folder,
                                                          platform::Clock& clock = platform::real_clock());

// A lock file under the root, opened for reading and writing, created when
// missing, never truncated ("open installation lock").
std::expected<platform::File, PatchError> open_installation_lock(
    const std::filesystem::path& root, std::string_view name,
    platform::Sleeper& sleeper = platform::real_clock());

// game.lock shared, without waiting; PatchError::Busy when it cannot be had
// (a commit or activation holds it), PatchError::Io when the lock call itself
// fails. A running game keeps it.
std::expected<platform::FileLock, PatchError> share_game_lock(
    const std::filesystem::path& root, platform::Sleeper& sleeper = platform::real_clock());

// game.lock exclusive, without waiting: std::nullopt when refused (a game
// runs, or another step holds it). For commit, activation, recovery and
// clean-up, whose callers decide what a refusal means.
std::expected<std::optional<platform::FileLock>, PatchError> try_lock_game_exclusive(
    const std::filesystem::path& root, platform::Sleeper& sleeper = platform::real_clock());

// What the game start holds: the canonical root, the active generation if
// any, and game.lock shared for as long as the value lives.
struct InstalledGame {
  std::filesystem::path root;
  std::optional<Current> active;
  platform::FileLock game_lock;
};

// For the game start and the installed-game checks: finishes an interrupted
// in-place update first (under store.lock, released again), then shares
// game.lock and reads current.json. PatchError::Busy when game.lock cannot be
// shared or when an update is still unfinished; on success no store.lock is
// held.
std::expected<InstalledGame, PatchError> resolve_installation_folder(
    const std::filesystem::path& folder, platform::Clock& clock = platform::real_clock());

// The stored signed root of a generation, exactly as received.
struct GenerationManifest {
  std::string manifest;   // manifest.json, at most 4096 bytes
  std::string signature;  // manifest.sig, at most 256 bytes of UTF-8
};

struct ActiveGeneration {
  Current current;
  GenerationManifest stored;
};

// The active sequence; 0 when nothing is installed.
std::expected<std::uint64_t, PatchError> read_current_record(const InstallStore& store);

// The active generation with its stored root; std::nullopt when nothing is
// installed.
std::expected<std::optional<ActiveGeneration>, PatchError> load_active_generation(const InstallStore& store);

// The stored root of versions/<slot>; std::nullopt without a generation. A
// file over its limit or a signature that is not UTF-8 is InvalidState.
// Takes no lock.
std::expected<std::optional<GenerationManifest>, PatchError> read_generation_manifest(
    const std::filesystem::path& root, const std::optional<Current>& current,
    platform::Sleeper& sleeper = platform::real_clock());

// "versions/<slot>", the relative path of a generation folder.
std::filesystem::path generation_dir(std::string_view slot);

// The random part that keeps generation folders of one release apart.
inline constexpr std::size_t slot_suffix_chars = 6;
// A generation's slot name: the root's SHA-256, "-" and the random part.
std::string generation_slot_name(std::string_view root_sha256, std::string_view suffix);

inline constexpr std::string_view generation_index_name = "index.zst";
inline constexpr std::uint64_t generation_index_limit_bytes = max_index_bytes;

// The game executable of the active generation and the index that names it.
struct GameExecutable {
  std::filesystem::path path;
  VerifiedIndex index;
};

// Finds the executable of the active generation of `game`: its index.zst
// must be the one `root` names (else PatchError::Metadata), and the file it
// names must be a plain file inside the generation's files ("inspect game
// executable"; a folder or a link is PatchError::Integrity). Without an
// active generation: PatchError::InvalidState. Takes no lock (the caller
// holds game.lock shared).
std::expected<GameExecutable, PatchError> inspect_game_executable(
    const InstalledGame& game, const VerifiedRoot& root, platform::Sleeper& sleeper = platform::real_clock());

}  // namespace tavrin::core::install

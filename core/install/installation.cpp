/*
 * Opens an installation folder, either to change it or to start the game from it. A store for
 * changes holds store.lock for as long as it lives, and is handed out only after the folder has
 * proved writable and an interrupted update has been recovered. Resolving a folder for the game
 * first lets such a store finish a pending update, then takes a share of game.lock and reads the
 * active generation. The functions after that load the generation's manifest and find its
 * executable through the verified index. Every lock is tried once and never waited for; a refused
 * one mostly becomes Busy.
 */
#include "core/install/installation.h"

#include <utility>

#include "core/base/file_retry.h"
#include "core/base/verified_files.h"
#include "core/install/cleanup.h"
#include "core/install/install_paths.h"
#include "core/install/signed_root.h"
#include "core/install/update_journal.h"
#include "core/net/release_http.h"
#include "platform/random.h"
#include "platform/utf8.h"

namespace tavrin::core::install {

namespace fs = std::filesystem;
using platform::FileLock;
using platform::LockMode;

namespace {

constexpr std::size_t probe_suffix_chars = 6;

std::unexpected<PatchError> busy() { return std::unexpected(PatchError(PatchError::Busy{})); }

// Creates the folder and resolves it to its canonical path.
std::expected<fs::path, PatchError> canonical_folder(const fs::path& folder, platform::Sleeper& sleeper) {
  // Creation comes first because only an existing folder can be resolved. A link in the path given
  // by the user is resolved here, once; join_install_path inspects only the components below its
  // base.
  if (auto created =
          attach_fs_context(retry_create_dir_all(folder, sleeper), "create installation folder", folder);
      !created) {
    return std::unexpected(std::move(created.error()));
  }
  return attach_fs_context(retry_file_op([&] { return platform::canonicalize(folder); }, sleeper),
                           "resolve installation folder", folder);
}

// A folder that refuses new files is found here, before any work starts,
// not halfway through a download.
std::expected<void, PatchError> probe_writable(const fs::path& root, platform::Sleeper& sleeper) {
  // Without a random suffix there is no probe name yet, so the error names the folder itself.
  auto suffix = platform::random_alphanumeric(probe_suffix_chars);
  if (!suffix) {
    return std::unexpected(
        PatchError(PatchError::Filesystem{"write installation folder", root, suffix.error()}));
  }
  const fs::path probe = root / (".tmp" + *suffix);
  auto file = attach_fs_context(retry_create_new(probe, sleeper), "write installation folder", probe);
  if (!file) return std::unexpected(std::move(file.error()));
  (void)file->close();
  // The handle is closed before this because Windows may not let an open file be deleted. A probe
  // that cannot be removed counts as a failure too: later work has to delete files here as well.
  return attach_fs_context(retry_remove_file(probe, sleeper), "remove installation probe", probe);
}

}  // namespace

// Hands the state over and leaves an empty one in a single step under the mutex, so of two threads
// only one gets it and the other finds a default state.
StagingState StagingSlot::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(state_, StagingState{});
}

// Replaces whatever is there; a state put earlier and not taken is dropped.
void StagingSlot::put(StagingState state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

// The feed address is always formed for the Windows target, whatever system this runs on. The key
// file is only named here, not opened.
std::shared_ptr<const ReleaseSettings> launcher_release_settings(const ReleaseFeed& feed,
                                                                 const fs::path& data_folder) {
  return std::make_shared<const ReleaseSettings>(
      ReleaseSettings{release_feed_url(feed, windows_target), data_folder / "release-key.json"});
}

// The slot for staging is behind a shared pointer, so copies of the Installation work on the same
// staging state. Downloads start out one at a time, and there is no release client yet.
Installation new_installation(fs::path folder, std::shared_ptr<const ReleaseSettings> settings) {
  return Installation{
      .folder = std::move(folder),
      .release_settings = std::move(settings),
      .news_url = std::nullopt,
      .staging = std::make_shared<StagingSlot>(),
      .release_client = nullptr,
      .parallel_downloads = 1,
  };
}

// KnownFolders contains a mutex and cannot be moved; behind a unique_ptr it lets the store move
// and keeps its own address while it does. The clock is borrowed, so it must outlive the store.
InstallStore::InstallStore(fs::path root, std::shared_ptr<ReleaseTransport> transport, FileLock lock,
                           platform::Clock& clock)
    : root_(std::move(root)),
      transport_(std::move(transport)),
      accounting_(std::make_unique<InstallAccounting>()),
      known_folders_(std::make_unique<KnownFolders>()),
      store_lock_(std::move(lock)),
      clock_(&clock) {}

// The order of the steps is the contract: nothing below the root is probed, cleaned or recovered
// before store.lock is held, and the journal comes last, when the folders exist.
std::expected<InstallStore, PatchError> prepare_installation_folder(
    const fs::path& folder, std::shared_ptr<ReleaseTransport> transport, platform::Clock& clock) {
  auto root = canonical_folder(folder, clock);
  if (!root) return std::unexpected(std::move(root.error()));
  auto file = open_installation_lock(*root, store_lock_name, clock);
  if (!file) return std::unexpected(std::move(file.error()));
  auto locked = platform::try_lock_file(std::move(*file), LockMode::Exclusive);
  // Two different outcomes: an error means the lock could not be tried and becomes Io, while an
  // empty result means another holder has it and becomes Busy.
  if (!locked) return std::unexpected(PatchError(PatchError::Io{std::move(locked.error())}));
  if (!locked->has_value()) return busy();
  // The store takes the lock over at once, so each early return below gives it up together with
  // the store.
  InstallStore store(std::move(*root), std::move(transport), std::move(**locked), clock);

  if (auto probed = probe_writable(store.root(), clock); !probed) {
    return std::unexpected(std::move(probed.error()));
  }
  // Must follow the lock, or it could delete a temporary file that another store is still writing.
  // No result is looked at, so leftovers do not keep the folder from opening.
  remove_leftover_temporary_files(store);
  for (std::string_view name : {versions_dir_name, staging_dir_name}) {
    if (auto made = create_install_dir(store.root(), name, clock); !made) {
      return std::unexpected(std::move(made.error()));
    }
  }
  // A failed recovery is returned in place of the store, so no caller starts new work on top of an
  // update that is half done.
  if (auto recovered = recover_update_journal(store); !recovered) {
    return std::unexpected(std::move(recovered.error()));
  }
  return store;
}

std::expected<InstallStore, PatchError> open_installation(const fs::path& folder, platform::Clock& clock) {
  auto clients = new_release_clients({});
  if (!clients) return std::unexpected(std::move(clients.error()));
  return prepare_installation_folder(folder, std::make_shared<ReleaseTransport>(std::move(*clients)), clock);
}

std::expected<platform::File, PatchError> open_installation_lock(const fs::path& root, std::string_view name,
                                                                 platform::Sleeper& sleeper) {
  // The join refuses a link under the lock's name. Through a link, two programs could each lock a
  // different file and both believe they hold the installation.
  auto path = join_install_path(root, name, sleeper);
  if (!path) return std::unexpected(std::move(path.error()));
  return attach_fs_context(retry_open_lock_file(*path, sleeper), "open installation lock", *path);
}

std::expected<FileLock, PatchError> share_game_lock(const fs::path& root, platform::Sleeper& sleeper) {
  auto file = open_installation_lock(root, game_lock_name, sleeper);
  if (!file) return std::unexpected(std::move(file.error()));
  // Shared holders do not exclude each other, so several games may run from one folder; together
  // they keep out anyone who asks for the lock exclusively.
  auto locked = platform::try_lock_file(std::move(*file), LockMode::Shared);
  if (!locked) return std::unexpected(PatchError(PatchError::Io{std::move(locked.error())}));
  if (!locked->has_value()) return busy();
  return std::move(**locked);
}

// std::nullopt tells the caller to leave the game's files alone for now. An error comes only from
// forming the path or opening the lock file.
std::expected<std::optional<FileLock>, PatchError> try_lock_game_exclusive(const fs::path& root,
                                                                           platform::Sleeper& sleeper) {
  auto file = open_installation_lock(root, game_lock_name, sleeper);
  if (!file) return std::unexpected(std::move(file.error()));
  auto locked = platform::try_lock_file(std::move(*file), LockMode::Exclusive);
  // A lock the OS cannot grant for another reason is a refusal too: the
  // callers then change nothing, which is always safe.
  if (!locked) return std::nullopt;
  return std::move(*locked);
}

// Returns the lock together with the root and the active generation, so the generation stays
// protected for as long as the caller keeps the result. `active` is empty when there is no
// current.json.
std::expected<InstalledGame, PatchError> resolve_installation_folder(const fs::path& folder,
                                                                     platform::Clock& clock) {
  auto root = canonical_folder(folder, clock);
  if (!root) return std::unexpected(std::move(root.error()));
  // A first look without any lock, which spares the usual start, with no update pending, from
  // opening a store.
  auto pending = update_journal_exists(*root, clock);
  if (!pending) return std::unexpected(std::move(pending.error()));
  if (*pending) {
    // Opening finishes the update under store.lock; the store goes at once,
    // before game.lock is taken, to keep the lock order.
    auto store = open_installation(*root, clock);
    if (!store) return std::unexpected(std::move(store.error()));
  }
  auto game_lock = share_game_lock(*root, clock);
  if (!game_lock) return std::unexpected(std::move(game_lock.error()));
  // An update journaled between the check and the lock is not ours to run.
  auto still_pending = update_journal_exists(*root, clock);
  if (!still_pending) return std::unexpected(std::move(still_pending.error()));
  // Suppose the first check finds nothing, another program then writes update.json, and only after
  // that is the share granted: this second check sees the journal, and the caller gets Busy
  // instead of files from two releases.
  if (*still_pending) return busy();
  // Read only now, with the share held, so that a program holding game.lock exclusively cannot
  // come between this read and the start of the game.
  auto current = read_current_file(*root, clock);
  if (!current) return std::unexpected(std::move(current.error()));
  return InstalledGame{
      .root = std::move(*root), .active = std::move(*current), .game_lock = std::move(*game_lock)};
}

std::expected<std::uint64_t, PatchError> read_current_record(const InstallStore& store) {
  auto current = read_current_file(store.root(), store.clock());
  if (!current) return std::unexpected(std::move(current.error()));
  // 0 stands for "nothing installed", so a caller cannot tell it from a record whose sequence is
  // 0.
  return *current ? (*current)->sequence : 0;
}

std::expected<std::optional<ActiveGeneration>, PatchError> load_active_generation(const InstallStore& store) {
  auto current = read_current_file(store.root(), store.clock());
  if (!current) return std::unexpected(std::move(current.error()));
  // An absent record passes through as an empty result. A recorded generation whose manifest
  // cannot be read is an error, not "no generation".
  auto stored = read_generation_manifest(store.root(), *current, store.clock());
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*current || !*stored) return std::nullopt;
  return ActiveGeneration{.current = std::move(**current), .stored = std::move(**stored)};
}

std::expected<std::optional<GenerationManifest>, PatchError> read_generation_manifest(
    const fs::path& root, const std::optional<Current>& current, platform::Sleeper& sleeper) {
  if (!current) return std::nullopt;
  auto generation = join_install_path(root, generation_dir(current->slot), sleeper);
  if (!generation) return std::unexpected(std::move(generation.error()));
  auto manifest = patch::read_file_limited(*generation / "manifest.json", manifest_limit_bytes, sleeper);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  auto signature = patch::read_file_limited(*generation / "manifest.sig", signature_limit_bytes, sleeper);
  if (!signature) return std::unexpected(std::move(signature.error()));
  // The signature is handled as text, so its encoding is checked here. Neither file is verified
  // against a key at this point; the caller receives the bytes as stored.
  if (!platform::is_valid_utf8(*signature)) return std::unexpected(PatchError(PatchError::InvalidState{}));
  return GenerationManifest{.manifest = std::move(*manifest), .signature = std::move(*signature)};
}

fs::path generation_dir(std::string_view slot) { return fs::path(versions_dir_name) / slot; }

// "ab12" and "x7" give "ab12-x7". Hexadecimal digits and '-' are allowed in a slot; the suffix
// must keep to the same characters, or write_current_file refuses the name.
std::string generation_slot_name(std::string_view root_sha256, std::string_view suffix) {
  return std::string(root_sha256) + "-" + std::string(suffix);
}

std::expected<GameExecutable, PatchError> inspect_game_executable(const InstalledGame& game,
                                                                  const VerifiedRoot& root,
                                                                  platform::Sleeper& sleeper) {
  if (!game.active) return std::unexpected(PatchError(PatchError::InvalidState{}));
  auto generation = join_install_path(game.root, generation_dir(game.active->slot), sleeper);
  if (!generation) return std::unexpected(std::move(generation.error()));
  auto bytes =
      patch::read_file_limited(*generation / generation_index_name, generation_index_limit_bytes, sleeper);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The index is verified before any of its fields is used, so the executable's name below comes
  // from signed data and not just from a file on disk.
  auto index = verify_release_index(root, *bytes);
  if (!index) return std::unexpected(PatchError(PatchError::Metadata{std::move(index.error())}));

  auto files = join_install_path(*generation, "files", sleeper);
  if (!files) return std::unexpected(std::move(files.error()));
  // `files` is the base here, so a name with ".." is refused and the executable cannot lie next to
  // the manifest or in another generation.
  auto executable = join_install_path(*files, index->executable, sleeper);
  if (!executable) return std::unexpected(std::move(executable.error()));
  // The join accepts names that do not exist, so a missing executable is first noticed here.
  auto metadata =
      attach_fs_context(retry_metadata(*executable, sleeper), "inspect game executable", *executable);
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  // Starting a folder fails anyway; starting through a link could leave the generation.
  if (metadata->is_dir() || metadata->is_link()) return std::unexpected(PatchError(PatchError::Integrity{}));
  return GameExecutable{.path = std::move(*executable), .index = std::move(*index)};
}

}  // namespace tavrin::core::install

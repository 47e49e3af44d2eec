/*
 * Replaces the active game generation by patching its files in place, in steps that can be taken
 * up again after an interruption. write_update_journal checks that the source is active and not
 * pinned, sets the changes aside and records the plan; apply_update_journal patches, moves the
 * folder, switches the current file and cleans up. recover_update_journal finds a plan left
 * behind, takes the game lock, proves the changes and runs the same apply. The state lives on
 * disk: the journal says that work is pending, the current file whether the switch has happened.
 */
#include "core/install/update_journal.h"

#include <set>
#include <utility>

#include "core/base/file_retry.h"
#include "core/base/verified_files.h"
#include "core/events/events.h"
#include "core/install/install_paths.h"
#include "core/install/running_pin.h"
#include "platform/checkpoint.h"
#include "platform/random.h"

namespace tavrin::core::install {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::OsError;

namespace {

constexpr std::size_t temp_suffix_chars = 6;
constexpr int temp_name_attempts = 16;

std::unexpected<PatchError> fail(PatchError::Variant variant) {
  return std::unexpected(PatchError(std::move(variant)));
}

std::expected<bool, PatchError> exists(const fs::path& path, platform::Sleeper& sleeper) {
  auto metadata = retry_metadata(path, sleeper);
  if (metadata) return true;
  // Only NotFound means absent. Any other failure is passed on, as taking it for absence would
  // send apply_update_journal down the wrong branch.
  if (metadata.error().kind() == ErrorKind::NotFound) return false;
  return fail(PatchError::Io{std::move(metadata.error())});
}

// A release path from the journal, beneath `base`. The empty path would name
// `base` itself.
std::expected<fs::path, PatchError> join_release_path(const fs::path& base, std::string_view path,
                                                      KnownFolders& known, platform::Sleeper& sleeper) {
  if (path.empty()) return fail(PatchError::UnsafePath{});
  return join_install_path(base, path, known, sleeper);
}

// A fresh folder in changes for one write; removed with what it holds when
// this goes out of scope. A leftover of an interrupted run is never reused.
class WriteArea {
 public:
  static std::expected<WriteArea, PatchError> create_in(const fs::path& changes, platform::Sleeper& sleeper) {
    for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
      auto suffix = platform::random_alphanumeric(temp_suffix_chars);
      if (!suffix) return fail(PatchError::Io{std::move(suffix.error())});
      fs::path folder = changes / (".tmp" + *suffix);
      // A name already present is skipped and a new one drawn, up to 16 times, so that an area
      // starts out empty.
      auto taken = exists(folder, sleeper);
      if (!taken) return std::unexpected(std::move(taken.error()));
      if (*taken) continue;
      if (auto made = retry_create_dir_all(folder, sleeper); !made) {
        return fail(PatchError::Io{std::move(made.error())});
      }
      return WriteArea(std::move(folder), sleeper);
    }
    return fail(PatchError::Io{OsError(ErrorKind::AlreadyExists, "no free temporary folder name")});
  }

  // The moved-from area must end with an empty folder_, or its destructor would delete the folder
  // the new owner still uses. A plain move of the path does not guarantee that it is left empty.
  WriteArea(WriteArea&& other) noexcept
      : folder_(std::exchange(other.folder_, {})), sleeper_(other.sleeper_) {}
  WriteArea& operator=(WriteArea&&) = delete;
  // A folder that cannot be removed now goes with changes at the end.
  ~WriteArea() {
    if (!folder_.empty()) (void)retry_remove_dir_all(folder_, *sleeper_);
  }

  fs::path file() const { return folder_ / "file"; }

 private:
  // Keeps the address of the sleeper, which must outlive the area.
  WriteArea(fs::path folder, platform::Sleeper& sleeper) : folder_(std::move(folder)), sleeper_(&sleeper) {}
  fs::path folder_;
  platform::Sleeper* sleeper_;
};

// Lands one changed file at its place in `destination`.
std::expected<void, PatchError> apply_write(const WrittenFile& write, const fs::path& changes,
                                            const fs::path& destination, std::set<fs::path>& created,
                                            KnownFolders& known, platform::Sleeper& sleeper) {
  if (auto made = ensure_parent_dir_once(created, destination, write.path, known, sleeper); !made)
    return made;
  auto from = join_release_path(changes, write.path, known, sleeper);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = join_release_path(destination, write.path, known, sleeper);
  if (!to) return std::unexpected(std::move(to.error()));

  // The area must live until the rename below is done. After success its folder no longer holds
  // the file; after a failure its destructor takes the half-made file along.
  auto area = WriteArea::create_in(changes, sleeper);
  if (!area) return std::unexpected(std::move(area.error()));
  const fs::path temp = area->file();
  // A linked file was verified when the update was built or when recovery
  // began; a copy is proven again, as the copy itself may go wrong.
  if (!retry_hard_link(*from, temp, sleeper)) {
    if (auto copied = attach_fs_context(retry_copy_file(*from, temp, sleeper), "copy changed file", *from);
        !copied) {
      return std::unexpected(std::move(copied.error()));
    }
    // A copy can inherit a read-only mark, which would stop the opening for writing that the sync
    // needs.
    if (auto cleared = clear_read_only(temp, sleeper); !cleared) return cleared;
    auto file = open_for_writing(temp, sleeper);
    if (!file) return std::unexpected(std::move(file.error()));
    // The bytes are flushed before the rename, so that the final name does not come to stand for
    // data still in a cache.
    if (auto synced = retry_sync_all(*file, sleeper); !synced) {
      return fail(PatchError::Io{std::move(synced.error())});
    }
    auto matches = patch::verify_file_digest(temp, write.size, write.sha256, sleeper);
    if (!matches) return std::unexpected(std::move(matches.error()));
    // Returning here leaves the file at the destination as it was.
    if (!*matches) return fail(PatchError::Integrity{});
  }
  return rename_into_place(temp, *to, sleeper);
}

}  // namespace

// Starts an update whose changed files lie in the target's files folder. The checks come before
// the first rename, so a refusal leaves both generations' files in place; only stale pins may be
// gone, as has_live_pins deletes those.
std::expected<void, PatchError> write_update_journal(const InstallStore& store, const Current& target,
                                                     const Update& update) {
  platform::Clock& clock = store.clock();
  const fs::path& root = store.root();
  auto current = read_current_file(root, clock);
  if (!current) return std::unexpected(std::move(current.error()));
  if (!*current || (*current)->slot != update.source) return fail(PatchError::InvalidState{});

  auto running = join_install_path(root, generation_dir(update.source) / running_dir_name, clock);
  if (!running) return std::unexpected(std::move(running.error()));
  auto pinned = has_live_pins(*running, clock);
  if (!pinned) {
    // A filesystem failure is reduced to its underlying I/O error; other errors pass unchanged.
    if (const auto* failure = pinned.error().get<PatchError::Filesystem>()) {
      return fail(PatchError::Io{failure->source});
    }
    return std::unexpected(std::move(pinned.error()));
  }
  if (*pinned) return fail(PatchError::GameRunning{});

  auto generation = join_install_path(root, generation_dir(target.slot), clock);
  if (!generation) return std::unexpected(std::move(generation.error()));
  auto files = join_install_path(*generation, files_dir_name, clock);
  if (!files) return std::unexpected(std::move(files.error()));
  auto changes = join_install_path(*generation, changes_dir_name, clock);
  if (!changes) return std::unexpected(std::move(changes.error()));
  // Frees the name of the files folder in the target, since the source's folder is moved there
  // later. A stop between this and the journal leaves the source active with its files unpatched,
  // and recovery finds nothing to do.
  if (auto moved = rename_into_place(*files, *changes, clock); !moved) return moved;
  platform::checkpoint("journal.changes_moved");

  const GameUpdateJournal journal{.update = update, .target = target};
  // Must be written before the first source file is altered. From then on the source is no longer
  // whole, and the journal is what lets recovery finish the work.
  if (auto written = write_update_journal_file(root, journal, clock); !written) return written;
  platform::checkpoint("journal.written");
  return apply_update_journal(store, journal);
}

// Can be repeated after a stop: removals accept files that are already gone, writes replace whole
// files, and the folder move is skipped once the source folder is gone.
std::expected<void, PatchError> apply_update_journal(const InstallStore& store,
                                                     const GameUpdateJournal& journal) {
  platform::Clock& clock = store.clock();
  const fs::path& root = store.root();
  auto target = join_install_path(root, generation_dir(journal.target.slot), clock);
  if (!target) return std::unexpected(std::move(target.error()));
  auto changes = join_install_path(*target, changes_dir_name, clock);
  if (!changes) return std::unexpected(std::move(changes.error()));

  auto current = read_current_file(root, clock);
  if (!current) return std::unexpected(std::move(current.error()));
  // Once current names the target, patching is over and changes may be half deleted, so only the
  // cleanup is left.
  const bool committed = *current && (*current)->slot == journal.target.slot;
  if (!committed) {
    auto source_files =
        join_install_path(root, generation_dir(journal.update.source) / files_dir_name, clock);
    if (!source_files) return std::unexpected(std::move(source_files.error()));
    auto target_files = join_install_path(*target, files_dir_name, clock);
    if (!target_files) return std::unexpected(std::move(target_files.error()));
    auto in_source = exists(*source_files, clock);
    if (!in_source) return std::unexpected(std::move(in_source.error()));
    // Without the source files, an earlier run already moved them to the
    // target. With neither, writing the changes into an empty folder and
    // making it active would install a fragment of the release.
    if (!*in_source) {
      auto in_target = exists(*target_files, clock);
      if (!in_target) return std::unexpected(std::move(in_target.error()));
      if (!*in_target) return fail(PatchError::InvalidState{});
    }
    // Normally the source is patched where it stands. After a stop between the move and the write
    // of the current file, the source folder is gone, and the same removals and writes are
    // repeated in the target.
    const fs::path& destination = *in_source ? *source_files : *target_files;

    // Removals go first, so that an old file "a" can give way to a folder "a" that holds a new
    // "a/b".
    for (const std::string& path : journal.update.removes) {
      auto doomed = join_release_path(destination, path, store.known_folders(), clock);
      if (!doomed) return std::unexpected(std::move(doomed.error()));
      if (auto removed = remove_file_if_present(*doomed, clock); !removed) return removed;
    }
    std::set<fs::path> created;
    for (const WrittenFile& write : journal.update.writes) {
      if (auto applied = apply_write(write, *changes, destination, created, store.known_folders(), clock);
          !applied)
        return applied;
      platform::checkpoint("journal.file_written");
    }
    if (*in_source) {
      if (auto moved = rename_into_place(*source_files, *target_files, clock); !moved) return moved;
      platform::checkpoint("journal.source_moved");
    }
    // This commits the update: the target becomes active only after its files are complete. The
    // changes have to stay until now, as a repeated run would need them.
    if (auto committed_now = write_current_file(root, journal.target, clock); !committed_now) {
      return committed_now;
    }
    platform::checkpoint("journal.current_written");
  }

  auto has_changes = exists(*changes, clock);
  if (!has_changes) return std::unexpected(std::move(has_changes.error()));
  if (*has_changes) {
    if (auto removed =
            attach_fs_context(retry_remove_dir_all(*changes, clock), "remove committed changes", *changes);
        !removed) {
      return removed;
    }
    platform::checkpoint("journal.changes_removed");
  }
  // The journal goes last. Deleted earlier, it could leave changes behind with nothing to make
  // recovery return for them.
  return remove_file_if_present(root / update_journal_name, clock);
}

std::expected<bool, PatchError> update_journal_exists(const fs::path& root, platform::Sleeper& sleeper) {
  return exists(root / update_journal_name, sleeper);
}

std::expected<void, PatchError> recover_update_journal(const InstallStore& store) {
  platform::Clock& clock = store.clock();
  const fs::path& root = store.root();
  auto pending = update_journal_exists(root, clock);
  if (!pending) return std::unexpected(std::move(pending.error()));
  if (!*pending) return {};

  // An empty result means that the lock was not obtained. The guard stays in game_lock until the
  // function returns, so it covers the journal read and the whole apply.
  auto game_lock = try_lock_game_exclusive(root, clock);
  if (!game_lock) return std::unexpected(std::move(game_lock.error()));
  if (!*game_lock) return fail(PatchError::GameRunning{});

  auto journal = read_update_journal(root, clock);
  if (!journal) return std::unexpected(std::move(journal.error()));
  log_event(Level::Info, "tavrin_launcher_core::installation", "finishing an interrupted game update")
      .field("source", journal->update.source)
      .field("target", journal->target.slot);

  auto current = read_current_file(root, clock);
  if (!current) return std::unexpected(std::move(current.error()));
  // After the switch, changes may be partly deleted, so checking them would refuse an update that
  // only needs cleaning up.
  if (!*current || (*current)->slot != journal->target.slot) {
    // Nothing is touched unless every change is still intact.
    auto changes = join_install_path(root, generation_dir(journal->target.slot) / changes_dir_name, clock);
    if (!changes) return std::unexpected(std::move(changes.error()));
    for (const WrittenFile& write : journal->update.writes) {
      auto path = join_release_path(*changes, write.path, store.known_folders(), clock);
      if (!path) return std::unexpected(std::move(path.error()));
      // The whole list is checked before the first write is applied: if the third of three is
      // damaged, the first two are not written either.
      auto matches = patch::verify_file_digest(*path, write.size, write.sha256, clock);
      if (!matches) return std::unexpected(std::move(matches.error()));
      if (!*matches) return fail(PatchError::Integrity{});
    }
  }
  return apply_update_journal(store, *journal);
}

}  // namespace tavrin::core::install

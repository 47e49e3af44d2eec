// In-place updates of the active generation, under the update.json journal.
//
// Instead of switching to a complete new generation folder, a release that
// changes few files can be applied inside the active generation's files: the
// new generation folder then holds only the files the update writes. The
// update is journaled before the first file changes, so a crash or power loss
// at any point is finished by the next opening of the installation, and
// nobody ever runs a mix of two releases.
//
// Persistent steps, in order (each one durable before the next starts):
//   1. versions/<target>/files moved to versions/<target>/changes (no journal
//      yet: the target is an unreferenced generation, the source untouched);
//   2. update.json written (from here on every opening completes the update);
//   3. removals and writes in the source files, each write landing by an
//      atomic replacing move of a hard link (or a verified copy) of the file
//      in changes, so repeating a write gives the same result;
//   4. versions/<source>/files moved to versions/<target>/files;
//   5. current.json names the target (the update has happened);
//   6. changes removed, then update.json removed.
// Recovery decides from current.json and from whether the source files still
// exist where to continue. Everything runs under store.lock with game.lock
// held exclusively.
#pragma once

#include <expected>
#include <filesystem>

#include "core/base/install_errors.h"
#include "core/install/install_records.h"
#include "core/install/installation.h"
#include "platform/clock.h"

namespace tavrin::core::install {

inline constexpr std::string_view changes_dir_name = "changes";
inline constexpr std::string_view files_dir_name = "files";

// Applies `update` of the active generation in place, making `target` (the
// new generation's slot and release sequence) active. The caller holds
// game.lock exclusively. Refused before anything changes: no active
// generation, or another one than update.source (InvalidState); a live game
// pinned to the source (GameRunning; stale pins are deleted first).
std::expected<void, PatchError> write_update_journal(const InstallStore& store, const Current& target,
                                                     const Update& update);

// Performs or completes the journaled update; running it again on the same
// journal reaches the same end state. A journal whose files are found neither
// in the source nor in the target generation is InvalidState.
std::expected<void, PatchError> apply_update_journal(const InstallStore& store,
                                                     const GameUpdateJournal& journal);

// Whether update.json exists in `root`: an update has been journaled and not
// finished. A failure to find out is PatchError::Io.
std::expected<bool, PatchError> update_journal_exists(const std::filesystem::path& root,
                                                      platform::Sleeper& sleeper);

// Finishes an update that an earlier process left unfinished, if any. Takes
// game.lock exclusively without waiting (GameRunning when a game holds it).
// Before any file changes it checks every written file in changes
// (Integrity on a mismatch). On failure update.json stays for the next try.
std::expected<void, PatchError> recover_update_journal(const InstallStore& store);

}  // namespace tavrin::core::install

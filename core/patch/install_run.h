// The game installation's entry points for the user interface: install,
// update and repair (install_or_update_game), the activation of an update
// that was built while a game ran (activate_game_update), and the commit
// rules they share.
//
// Guarantees:
//   - Each run holds store.lock for its whole length (a second run fails at
//     once with PatchError::Busy and changes nothing) and writes exactly one
//     accounting event once its store is open.
//   - A generation becomes active only by the atomic replacement of
//     current.json, or by an in-place update journaled in update.json that
//     every later opening of the installation completes. Any failure before
//     that leaves the previous generation active and usable.
//   - game.lock is taken exclusively only around the commit and the clean-up
//     after it, never waited for: while a game of this installation runs, a
//     finished build is returned as Pending, and its activation is refused
//     with PatchError::GameRunning until the game has exited.
//   - A pending generation is activated only when every file it wrote still
//     has the size and last-write time it had right after it was verified.
//   - An older release than the active one is never committed (Rollback).
// Blocking; run on a background thread. Progress reaches the caller's
// callback on the run's own thread. A stop requested on the run's token (the
// player's pause or cancel) ends it promptly whatever the transfers are doing:
// waits, transfers and retry pauses are all cut short, and what was verified
// stays in staging/ for the next run.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/install_errors.h"
#include "core/install/installation.h"
#include "core/patch/download_pool.h"
#include "core/patch/generation_builder.h"
#include "core/patch/install_progress.h"
#include "platform/clock.h"

namespace tavrin::core::patch {

// The operation of a run, as its accounting event names it.
// LauncherStage: the launcher update staging a launcher release through the
// same pipeline.
enum class InstallMode { Install, Update, Repair, Activate, LauncherStage };
// "install", "update", "repair", "activate" or "launcher.stage".
std::string_view install_mode_text(InstallMode mode);

struct InstallOutcome {
  // The installation is at this release (its version label): nothing had to
  // change, or the new generation is active.
  struct Ready {
    std::string version;
  };
  // Built and verified, but a game of this installation runs: hand it to
  // activate_game_update later. Shared so the caller can keep it while it
  // retries.
  struct Pending {
    std::shared_ptr<const Generation> generation;
  };
  // The stop token paused the run; finished work waits in staging/.
  struct Paused {};
  std::variant<Ready, Pending, Paused> value;
};

// Brings the installation to the newest signed release, or with `repair`
// rebuilds the installed release (every reused file hashed again). Without
// an installed release, repair installs like an install run.
std::expected<InstallOutcome, InstallError> install_or_update_game(
    const install::Installation& installation, bool repair, std::stop_token cancel,
    const ProgressCallback& progress, platform::Clock& clock = platform::real_clock());

// Makes a pending generation active; its version label on success. The
// caller keeps the generation: after PatchError::GameRunning it stays
// pending.
std::expected<std::string, InstallError> activate_game_update(
    const install::Installation& installation, const Generation& generation,
    platform::Clock& clock = platform::real_clock());

// The activation's steps under an open store: game.lock exclusively (else
// GameRunning), the quick check (Integrity when a written file changed),
// the commit and the clean-up.
std::expected<void, PatchError> activate_pending_generation(const install::InstallStore& store,
                                                            const Generation& generation);

// Makes a built generation active. The caller holds game.lock exclusively.
// A generation of another installation is InvalidState, an older release
// than the active one Rollback; with an update part the active generation is
// updated in place under the journal (GameRunning when a game pins it).
std::expected<void, PatchError> commit_active_generation(const install::InstallStore& store,
                                                         const Generation& generation);

// The files folder of a generation of this store, after every file in it was
// proven by size and SHA-256 (the time goes to the final_verify counter).
std::expected<std::filesystem::path, PatchError> resolve_generation_dir(const install::InstallStore& store,
                                                                        const Generation& generation);

}  // namespace tavrin::core::patch

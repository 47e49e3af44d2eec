// The launcher's own releases: finding a newer one on the launcher feed,
// staging it as a verified generation under the data folder, and handing it
// to the update helper, which swaps the files once the launcher has exited.
//
// The staged-launcher folder data/launcher is an installation folder like the
// game's (store.lock, versions/, staging/, the feed's root caches) and also
// holds update-plan.json. store.lock serialises a staging with a hand-over in
// any process.
//
// Guarantees:
//   - A release is offered only when it is newer than the running launcher and
//     than the last release rolled back, and when the update helper could
//     swap it in and see it start (its layout, and an update plan within the
//     helper's 65,536 bytes); the feed is asked for nothing
//     older than max(floor, running release), so old signed roots cannot move
//     a player back. The feed's key comes from the configuration only.
//   - Every staged file is proven by size and SHA-256; unchanged files are
//     taken from the running launcher's folder instead of downloaded.
//   - A hand-over of a release older than max(floor, running), or whose plan
//     the helper would refuse for its size, is refused before anything is
//     written: the launcher keeps running. The helper that is started is the one
//     beside the running launcher, with the plan's path as its only argument;
//     its standard input is a pipe whose write end only this process holds,
//     until it exits.
// Blocking; run on a background thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/install_errors.h"
#include "core/install/signed_root.h"
#include "core/net/release_http.h"
#include "core/patch/generation_builder.h"
#include "core/patch/install_progress.h"
#include "core/selfupdate/records.h"
#include "platform/os_error.h"

namespace tavrin::core::patch {

inline constexpr std::string_view staged_launcher_dir_name = "launcher";
inline constexpr std::string_view update_plan_file_name = "update-plan.json";
inline constexpr unsigned launcher_download_workers = 4;

// A newer launcher release: its verified signed root.
using LauncherRelease = install::VerifiedRoot;
// A downloaded and verified launcher release: its generation.
using StagedLauncher = Generation;

using ExecutableLocator = std::function<std::expected<std::filesystem::path, platform::OsError>()>;

// The launcher's release settings, shared by its self-update tasks.
struct LauncherUpdater {
  std::filesystem::path data_folder;
  // The launcher feed with the target filled in, and release-key.json.
  std::shared_ptr<const ReleaseSettings> release_settings;
  std::uint64_t running_release = 0;
  // Used when present; otherwise each operation builds its own clients.
  std::shared_ptr<ReleaseTransport> release_client;
  // The running launcher executable (the process's own by default).
  ExecutableLocator locate_executable;
  // The launcher's command line as it received it, program path first; the
  // plan's arguments are made from it.
  std::vector<std::string> command_line;
};

// Touches nothing. `feed` is services.json's launcher_release as given; the
// target is filled in here and the key cache is data/release-key.json.
LauncherUpdater new_launcher_updater(std::filesystem::path data_folder, const ReleaseFeed& feed,
                                     std::uint64_t running_release, std::vector<std::string> command_line);

// data/launcher.
std::filesystem::path staged_launcher_folder(const LauncherUpdater& updater);

// A newer release that may be taken, or nothing (none published, or nothing
// newer than the running and the rejected release). An offered release's
// index and group tables are read (into the staging area, where its
// download takes them up) and its layout checked before any of its files is
// downloaded: a file whose name the swap refuses (at or under the name of the
// swap journal or of the health marker, at another file's X.new, X.old or
// X.old.tmp, or at the update helper's), or an executable that is not
// directly in the install folder, is ManifestError::InvalidPath naming that
// path; an update plan for it (as the hand-over would write it from this
// launcher's folder) over 65,536 bytes is ManifestError::TooLarge. Takes
// store.lock of data/launcher for that.
std::expected<std::optional<LauncherRelease>, InstallError> check_launcher_release(
    const LauncherUpdater& updater);

// Downloads and verifies `release` into a generation of data/launcher with
// 4 workers. The callback runs on the pipeline's threads, one call at a time.
std::expected<StagedLauncher, InstallError> stage_launcher_release(const LauncherUpdater& updater,
                                                                   const LauncherRelease& release,
                                                                   const ProgressCallback& progress);

// Writes the plan for `staged` (the pending listing first), starts the helper
// in `install_folder` and returns; the launcher should quit then. A plan over
// the helper's 65,536 bytes is ManifestError::TooLarge, with nothing written.
std::expected<void, InstallError> hand_over_launcher_update(const LauncherUpdater& updater,
                                                            const StagedLauncher& staged,
                                                            const std::filesystem::path& install_folder);

// Starts `program` with the plan path as its only argument, no console, the
// standard streams on the null device except standard input: a pipe whose
// write end stays open, never written, for the rest of this process's life.
std::expected<void, platform::OsError> spawn_update_helper(const std::filesystem::path& program,
                                                           const std::filesystem::path& plan_path);

}  // namespace tavrin::core::patch

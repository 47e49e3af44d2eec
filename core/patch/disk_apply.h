// The network and apply stage of a build: every group table of the release,
// then the files of every group assembled in staging/<root sha256>/files/
// from what is on disk and from downloaded objects.
//
// Group by group, in index order, the planner takes what it can without the
// network: files the active release already holds unchanged (never staged),
// files staged by an earlier run or found in the reuse folder (linked, or
// copied when linking fails), and chunks whose decoded content can be read
// back from local files. For the rest it asks the download workers for the
// group's chunks, or for deltas against the installed files when those cost
// fewer bytes (a delta that cannot be used falls back to the chunks). While
// the workers fetch, this thread applies each finished object. Once nothing
// is pending for a group, its stream hashes are checked here and its files
// are flushed and its table stored on flush threads (group_flush.h); the
// group is finished when that is done.
//
// Guarantees:
//   - Each object is requested once for all the chunks or files that need it.
//   - Nothing is written into a file the installed release holds (see
//     staged_files.h), and no chunk is written before its digest matched.
//   - A pause (the stop token) ends the stage at once, a transfer in flight
//     included, with everything finished so far on disk, to be picked up by
//     the next build.
// On completion the StagingState's completed_groups holds every group and its
// verified_files the release paths proven on the way besides the unchanged
// ones (the final verification skips both).
#pragma once

#include <filesystem>

#include "core/install/installation.h"
#include "core/install/release_index.h"
#include "core/patch/download_pool.h"
#include "core/patch/install_progress.h"
#include "core/patch/release_plan.h"

namespace tavrin::core::patch {

// What the build hands to the stage.
struct ReleaseContext {
  const install::VerifiedIndex* index = nullptr;
  std::filesystem::path files;     // staging/<root sha256>/files
  std::filesystem::path partials;  // staging/<root sha256>/partials
  std::filesystem::path tables;    // staging/<root sha256>/tables
  std::stop_token cancel;
  const ReuseSource* reuse = nullptr;        // may be null
  const ReleasePlan* active_plan = nullptr;  // the installed release, when it could be loaded
  // staging/<root sha256>/files did not exist when the build began.
  bool fresh_staging = false;
};

// Runs the stage with `workers` object workers (already clamped). With an
// active plan, `unchanged` becomes the files it holds unchanged, flagged in
// both releases (the release's are never staged), or stays empty when a path
// of one release is a folder in the other.
DownloadOutcome download_release_objects(const install::InstallStore& store, const ReleaseContext& context,
                                         install::StagingState& staging, unsigned workers,
                                         const ProgressCallback& progress,
                                         std::optional<install::UnchangedFiles>& unchanged);

}  // namespace tavrin::core::patch

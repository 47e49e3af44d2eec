// Building a new generation of an installation from a verified signed root.
//
// build_generation assembles the release in staging/<root sha256>/ (reusing
// what is installed, rebuilding from deltas, downloading the rest), proves
// every file by size and SHA-256, and moves the result into a fresh folder
// versions/<slot>/ with the root (manifest.json, manifest.sig) and the index
// (index.zst). It never changes current.json, never writes into the active
// generation and never removes one in use: commit and activation make the
// result active (install_run.h).
//
// Guarantees:
//   - Nothing becomes a generation before every file was proven; a staged
//     file is either hashed while it was written or read again at the end.
//   - An older root than the active one is refused (Rollback), and so is a
//     different root under the active sequence (Equivocation), before any
//     folder is created.
//   - A pause or a failure keeps staging/<root sha256>/ (staged files, group
//     tables, partial downloads); the next build of the same release resumes
//     from it. So does a crash at any point: a build that finished but was
//     never made active is taken back into staging by the next build of the
//     same release instead of being downloaded again.
//   - The generation folder appears complete or not at all; a failure while
//     filling it removes it.
// Runs on the caller's thread (download workers are joined before it returns)
// under the store's store.lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/install_errors.h"
#include "core/install/install_records.h"
#include "core/install/installation.h"
#include "core/install/signed_root.h"
#include "core/patch/download_pool.h"
#include "core/patch/install_progress.h"
#include "core/patch/release_plan.h"

namespace tavrin::core::patch {

// A built, verified, not yet active generation folder versions/<slot>/.
struct Generation {
  std::filesystem::path root;  // the installation folder it belongs to
  std::string slot;
  ReleasePlan plan;
  // The last-write time of every written file right after the final
  // verification, groups and files in order; the activation compares it.
  std::vector<FileTime> quick_check;
  // Set when the commit updates the active generation in place: the folder
  // then holds only the files the update writes.
  std::optional<install::Update> update;

  std::uint64_t sequence() const { return plan.root.sequence; }
  const std::string& version() const { return plan.root.version; }
  // The files the quick check passes over: with an update part, every file
  // it does not write.
  install::FileFlags unwritten_files() const;
};

// Builds the release of `root`. Nothing when the stop token paused it
// (paused). `workers`: none means 4, clamped to 1..8. `staging` is the
// installation's record of the build's progress.
std::expected<std::optional<Generation>, PatchError> build_generation(
    const install::InstallStore& store, const install::VerifiedRoot& root, std::stop_token cancel,
    const ProgressCallback& progress, install::StagingState& staging, std::optional<unsigned> workers,
    const ReuseRequest& reuse);

// The plan of the generation `slot` when its stored root is exactly
// `previous` and its index and tables pass every check; nothing otherwise.
std::optional<ReleasePlan> load_active_plan(const std::filesystem::path& root, const std::string& slot,
                                            const install::VerifiedRoot& previous,
                                            platform::Sleeper& sleeper = platform::real_clock());

}  // namespace tavrin::core::patch

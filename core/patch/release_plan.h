// What a build knows about a release before and after its files are on disk:
// the release index (taken from disk when a copy still matches the signed
// root, else downloaded), the release plan (root, index and group tables
// proven to belong together), where existing copies of the files may be
// taken from, and the checks of finished files.
//
// Guarantees:
//   - Nothing read from disk is trusted: a stored index or table is used only
//     after it passed the same checks as a downloaded one, and a damaged or
//     stale copy is never an error, only a reason to download it again.
//   - verify_release_files proves every file it does not skip by its size
//     and SHA-256 and stops at the first one that is missing or different.
//   - Every path formed from release data goes through join_install_path.
// Everything runs on the building thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/install_errors.h"
#include "core/install/installation.h"
#include "core/install/object_plan.h"
#include "core/install/release_index.h"
#include "core/install/signed_root.h"
#include "core/patch/install_progress.h"
#include "platform/clock.h"

namespace tavrin::core::patch {

using PathSet = install::ReleasePathSet;
// A file's last-write time as the file system keeps it.
using FileTime = std::chrono::system_clock::time_point;

// A release whose root, index and group tables (in index order) passed every
// check together.
struct ReleasePlan {
  install::VerifiedRoot root;
  install::VerifiedIndex index;
  std::vector<install::VerifiedGroup> groups;
};

// Where existing copies of release files may be found.
struct ReuseSource {
  std::filesystem::path files;                  // the files at their release paths
  std::optional<std::filesystem::path> tables;  // that release's stored group tables
  // That release, in index order; empty when unknown: the groups of the
  // active plan the source was built from, or its own stored_groups.
  std::span<const install::VerifiedGroup> groups;
  std::vector<install::VerifiedGroup> stored_groups;
  // The index's reference of each of `groups`: a table of the new release
  // under the same reference is that table, already validated.
  std::vector<install::GroupRef> group_refs;
  // The files of `groups` by path; it refers to them, so a source is moved,
  // never copied, once it is set.
  install::FilesByPathView by_path{std::span<const install::VerifiedGroup>{}};
  // A file that by_path describes exactly, whose size is unchanged and whose
  // last write is not later than this, is taken as matching without hashing.
  std::optional<FileTime> trusted_until;
};

// What the caller of a build offers for reuse.
struct NoReuse {};
struct ReusePreviousRoot {
  install::VerifiedRoot root;  // the verified root of the installed release
};
struct ReuseDirectory {
  std::filesystem::path folder;  // launcher releases: the running launcher's folder
};
using ReuseRequest = std::variant<NoReuse, ReusePreviousRoot, ReuseDirectory>;

// ---- Reading an installed generation

// The stored index of the generation in `generation` (index.zst) with its
// validated group tables (tables/), in index order; nothing when anything is
// missing or fails.
std::optional<std::pair<install::VerifiedIndex, std::vector<install::VerifiedGroup>>> read_stored_release(
    const std::filesystem::path& generation, platform::Sleeper& sleeper = platform::real_clock());

// The group tables of `index` stored in the generation's tables/, each
// validated against its reference, in index order; nothing when one is
// missing or fails.
std::optional<std::vector<install::VerifiedGroup>> read_stored_tables(
    const std::filesystem::path& generation, const install::VerifiedIndex& index,
    platform::Sleeper& sleeper = platform::real_clock());

// With an active generation, that generation (whatever the request; only a
// previous-root request gets the trust time of its manifest.json). Without
// one, a directory request's folder, else nothing. `active_plan`, when given,
// is the active generation's release already read: its tables are not read
// again, and the source refers to them (the plan outlives it).
std::expected<std::optional<ReuseSource>, PatchError> build_reuse_source(
    const std::filesystem::path& root, const std::optional<install::Current>& active,
    const ReuseRequest& request, const ReleasePlan* active_plan,
    platform::Sleeper& sleeper = platform::real_clock());

// ---- The index and the plan

// The release index of `root`: the active generation's index.zst, else the
// staging copy, else a download; stored as index.zst in `staging`. A
// download that does not match the root is PatchError::Metadata; the
// server's refusal PatchError::Unavailable (404, 410) or Network.
std::expected<install::VerifiedIndex, PatchError> obtain_release_index(
    const install::InstallStore& store, const install::VerifiedRoot& root,
    const std::filesystem::path& staging, const std::optional<std::string>& active_slot);

// Binds the index to the root and the tables to the index, checks the
// release's limits and its executable (plan_release_objects).
std::expected<ReleasePlan, ManifestError> assemble_release_plan(install::VerifiedRoot root,
                                                                install::VerifiedIndex index,
                                                                std::vector<install::VerifiedGroup> groups);
// The plan of tables that plan_release_objects already passed together with
// this index (the table stage of the same build): only the index is bound to
// the root again.
std::expected<ReleasePlan, ManifestError> plan_of_checked_tables(install::VerifiedRoot root,
                                                                 install::VerifiedIndex index,
                                                                 std::vector<install::VerifiedGroup> groups);

// ---- Checks of finished files

// Proves every release file under `folder` that `skip_files` does not flag
// and whose path `skip_paths` does not hold by size and SHA-256
// (PatchError::Integrity for the first that is missing or different),
// reporting `stage` with bytes done after each checked file and once at the
// end (skipped files count as done).
std::expected<void, PatchError> verify_release_files(
    const std::filesystem::path& folder, const ReleasePlan& plan, InstallStage stage,
    const install::FileFlags& skip_files, const PathSet& skip_paths, const ProgressCallback& progress,
    install::KnownFolders& known, platform::Sleeper& sleeper = platform::real_clock());

// Every file, nothing skipped, no progress.
std::expected<void, PatchError> verify_generation_files(const std::filesystem::path& folder,
                                                        const ReleasePlan& plan, install::KnownFolders& known,
                                                        platform::Sleeper& sleeper = platform::real_clock());

// A written file's last-write time, for the activation's quick check. A
// folder, a link or a size other than the release's is PatchError::Integrity.
std::expected<FileTime, PatchError> quick_check_file(const std::filesystem::path& folder,
                                                     const install::ReleaseFile& file,
                                                     install::KnownFolders& known,
                                                     platform::Sleeper& sleeper = platform::real_clock());

// quick_check_file over every file of the release that `skip` does not flag,
// groups and files in order; the skipped files' disk is not touched. The
// groups are taken side by side by this many threads.
inline constexpr unsigned quick_check_threads = 3;
std::expected<std::vector<FileTime>, PatchError> quick_check_files(
    const install::FileFlags& skip, const std::filesystem::path& folder,
    std::span<const install::VerifiedGroup> groups, install::KnownFolders& known,
    platform::Sleeper& sleeper = platform::real_clock());

// Every release path of the groups.
PathSet release_paths(std::span<const install::VerifiedGroup> groups);

}  // namespace tavrin::core::patch

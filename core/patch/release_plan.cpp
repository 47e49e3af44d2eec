/*
 * Obtains a release's index and file tables, joins them into a plan, and checks installed files
 * against that plan. An index is reused from the active generation or the staging folder when it
 * matches the signed root, and downloaded otherwise. Stored tables are read back in index order,
 * so a group and its reference share a position, and the later checks address files by group and
 * file number. Files are checked in two ways: verify_release_files hashes content, while
 * quick_check_files looks only at type and size and returns write times. Damaged stored data
 * mostly counts as absent, whereas a file that fails a check is an Integrity error.
 */
#include "core/patch/release_plan.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/base/file_retry.h"
#include "core/base/sha256.h"
#include "core/base/verified_files.h"
#include "core/install/install_paths.h"
#include "core/install/release_paths.h"
#include "core/install/worker_crew.h"
#include "core/net/http_client.h"
#include "core/net/release_http.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;
using install::ReleaseFile;
using install::VerifiedGroup;
using install::VerifiedIndex;

namespace {

std::unexpected<PatchError> fail(PatchError::Variant variant) {
  return std::unexpected(PatchError(std::move(variant)));
}

// A stored index that matches the root, or nothing.
std::optional<VerifiedIndex> stored_index(const fs::path& path, const install::VerifiedRoot& root,
                                          platform::Sleeper& sleeper) {
  // An unreadable file and one that belongs to another root both give nothing, so the caller moves
  // on to its next source instead of failing the run.
  auto bytes = read_file_limited(path, install::generation_index_limit_bytes, sleeper);
  if (!bytes) return std::nullopt;
  auto index = install::verify_release_index(root, *bytes);
  if (!index) return std::nullopt;
  return std::move(*index);
}

std::expected<VerifiedIndex, PatchError> download_index(const install::InstallStore& store,
                                                        const install::VerifiedRoot& root) {
  auto response = send_release_request(*store.transport(), {.url = root.index.url.serialize()});
  if (!response) return std::unexpected(std::move(response.error()));
  if (auto status = release_status_rule(response->status); !status) return std::unexpected(status.error());
  // One byte more than the signed size is allowed so that an overlong body shows. With a signed
  // size of 500, up to 501 bytes are read; a limit of 500 would cut a longer body to a prefix that
  // could match.
  auto body = read_at_most(response->body, root.index.size + 1);
  if (!body) return fail(PatchError::Network{std::move(body.error())});
  // Counted before verification, so a body that is then rejected still adds to the traffic.
  // Relaxed order is enough for a plain total that no other data depends on.
  store.accounting().wire_bytes.fetch_add(body->size(), std::memory_order_relaxed);
  auto index = install::verify_release_index(root, *body);
  if (!index) return fail(PatchError::Metadata{std::move(index.error())});
  return std::move(*index);
}

}  // namespace

PathSet release_paths(std::span<const VerifiedGroup> groups) {
  PathSet paths;
  std::size_t files = 0;
  for (const VerifiedGroup& group : groups) files += group.files.size();
  paths.reserve(files);
  for (const VerifiedGroup& group : groups) {
    for (const ReleaseFile& file : group.files) paths.insert(file.path);
  }
  return paths;
}

std::optional<std::pair<VerifiedIndex, std::vector<VerifiedGroup>>> read_stored_release(
    const fs::path& generation, platform::Sleeper& sleeper) {
  auto path = install::join_install_path(generation, install::generation_index_name, sleeper);
  if (!path) return std::nullopt;
  auto bytes = read_file_limited(*path, install::generation_index_limit_bytes, sleeper);
  if (!bytes) return std::nullopt;
  // No root is passed in, so the index is only parsed here, not matched against a signed one. The
  // tables are then checked against the references in this index.
  auto index = install::parse_release_index(*bytes);
  if (!index) return std::nullopt;
  auto groups = read_stored_tables(generation, *index, sleeper);
  if (!groups) return std::nullopt;
  return std::pair(std::move(*index), std::move(*groups));
}

std::optional<std::vector<VerifiedGroup>> read_stored_tables(const fs::path& generation,
                                                             const VerifiedIndex& index,
                                                             platform::Sleeper& sleeper) {
  std::vector<VerifiedGroup> groups;
  groups.reserve(index.groups.size());
  // All or nothing: one unreadable or invalid table drops the whole result. A partial list would
  // break the pairing in which groups[i] belongs to index.groups[i].
  for (const install::GroupRef& ref : index.groups) {
    auto table_path = install::join_install_path(generation, fs::path("tables") / ref.sha256, sleeper);
    if (!table_path) return std::nullopt;
    auto table = read_file_limited(*table_path, install::max_table_bytes, sleeper);
    if (!table) return std::nullopt;
    auto group = install::validate_group_table(*table, ref);
    if (!group) return std::nullopt;
    groups.push_back(std::move(*group));
  }
  return groups;
}

std::expected<std::optional<ReuseSource>, PatchError> build_reuse_source(
    const fs::path& root, const std::optional<install::Current>& active, const ReuseRequest& request,
    const ReleasePlan* active_plan, platform::Sleeper& sleeper) {
  // A directory request counts only while nothing is installed. It then yields a source with files
  // but no tables or groups; with an active generation, that generation is the source and the
  // directory is ignored.
  if (!active) {
    if (const auto* directory = std::get_if<ReuseDirectory>(&request)) {
      return ReuseSource{.files = directory->folder};
    }
    return std::nullopt;
  }
  const fs::path generation_rel = install::generation_dir(active->slot);
  auto files = install::join_install_path(root, generation_rel / "files", sleeper);
  if (!files) return std::unexpected(std::move(files.error()));
  auto tables = install::join_install_path(root, generation_rel / "tables", sleeper);
  if (!tables) return std::unexpected(std::move(tables.error()));
  auto generation = install::join_install_path(root, generation_rel, sleeper);
  if (!generation) return std::unexpected(std::move(generation.error()));

  ReuseSource source{.files = std::move(*files), .tables = std::move(*tables)};
  // A plan the caller already holds saves reading the tables from disk. Without one, a stored
  // release that cannot be read is no error: the source keeps its folders but has no groups. Path
  // failures above do end the call.
  if (active_plan != nullptr) {
    source.groups = active_plan->groups;
    source.group_refs = active_plan->index.groups;
  } else if (auto stored = read_stored_release(*generation, sleeper)) {
    source.stored_groups = std::move(stored->second);
    source.groups = source.stored_groups;
    source.group_refs = std::move(stored->first.groups);
  }
  if (std::holds_alternative<ReusePreviousRoot>(request)) {
    auto manifest = install::join_install_path(*generation, "manifest.json", sleeper);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    // The files are trusted only as far back as the moment the release they
    // belong to was stored; anything written later is hashed again.
    if (auto metadata = retry_metadata(*manifest, sleeper)) source.trusted_until = metadata->last_write;
  }
  // Built last because it indexes source.groups, which the branches above may have just filled.
  source.by_path = install::FilesByPathView(source.groups);
  return source;
}

std::expected<VerifiedIndex, PatchError> obtain_release_index(const install::InstallStore& store,
                                                              const install::VerifiedRoot& root,
                                                              const fs::path& staging,
                                                              const std::optional<std::string>& active_slot) {
  platform::Clock& clock = store.clock();
  const fs::path destination = staging / install::generation_index_name;
  // The active generation is tried first, which spares a download when the root still names the
  // same index, as in a repair. The copy is written to staging because on every successful return
  // the staging folder must hold the index. A failed lookup falls through to the next source, but
  // a failed write ends the call.
  if (active_slot) {
    auto active = install::join_install_path(
        store.root(), install::generation_dir(*active_slot) / install::generation_index_name, clock);
    if (active) {
      if (auto index = stored_index(*active, root, clock)) {
        if (auto written = write_file_atomic(destination, index->bytes, clock); !written) {
          return std::unexpected(std::move(written.error()));
        }
        return std::move(*index);
      }
    }
  }
  // Reached when the active generation has no match. An index left in staging by an earlier run is
  // taken as it is and needs no rewrite.
  if (auto index = stored_index(destination, root, clock)) return std::move(*index);

  auto index = download_index(store, root);
  if (!index) return index;
  if (auto written = write_file_atomic(destination, index->bytes, clock); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return index;
}

std::expected<ReleasePlan, ManifestError> plan_of_checked_tables(install::VerifiedRoot root,
                                                                 VerifiedIndex index,
                                                                 std::vector<VerifiedGroup> groups) {
  // The size is compared first, so a wrong length is refused without hashing. This ties the index
  // to the root even when the caller got the two from different places.
  if (index.bytes.size() != root.index.size || core::sha256_hex(index.bytes) != root.index.sha256) {
    return std::unexpected(ManifestError(ManifestError::ObjectMismatch{"release index"}));
  }
  // Only the count is compared; the tables' contents must have been validated by the caller, as
  // read_stored_tables does.
  if (groups.size() != index.groups.size()) {
    return std::unexpected(ManifestError(ManifestError::Invalid{"release", "a group is missing"}));
  }
  return ReleasePlan{.root = std::move(root), .index = std::move(index), .groups = std::move(groups)};
}

std::expected<ReleasePlan, ManifestError> assemble_release_plan(install::VerifiedRoot root,
                                                                VerifiedIndex index,
                                                                std::vector<VerifiedGroup> groups) {
  auto plan = plan_of_checked_tables(std::move(root), std::move(index), std::move(groups));
  if (!plan) return plan;
  // The limits and the executable are among its checks.
  if (auto planned = install::plan_release_objects(plan->index, plan->groups); !planned) {
    return std::unexpected(std::move(planned.error()));
  }
  return plan;
}

std::expected<void, PatchError> verify_release_files(const fs::path& folder, const ReleasePlan& plan,
                                                     InstallStage stage, const install::FileFlags& skip_files,
                                                     const PathSet& skip_paths,
                                                     const ProgressCallback& progress,
                                                     install::KnownFolders& known,
                                                     platform::Sleeper& sleeper) {
  std::uint64_t total = 0;
  for (const VerifiedGroup& group : plan.groups) {
    for (const ReleaseFile& file : group.files) total += file.size;
  }
  std::uint64_t done = 0;
  const auto report = [&] {
    if (progress) progress(InstallProgress{stage, done, total, std::nullopt});
  };
  for (std::size_t g = 0; g < plan.groups.size(); ++g) {
    for (std::size_t f = 0; f < plan.groups[g].files.size(); ++f) {
      const ReleaseFile& file = plan.groups[g].files[f];
      // Skipped files count as done too, or progress would never reach the total. With sizes 10,
      // 20 and 30 and the second skipped, the reports are 10, 60 and a closing 60 of 60.
      done += file.size;
      if (skip_files.test(g, f) || skip_paths.contains(file.path)) continue;
      auto path = install::join_install_path(folder, file.path, known, sleeper);
      if (!path) return std::unexpected(std::move(path.error()));
      auto matches = verify_file_digest(*path, file.size, file.sha256, sleeper);
      if (!matches) return std::unexpected(std::move(matches.error()));
      if (!*matches) return fail(PatchError::Integrity{});
      report();
    }
  }
  // Skipped files send no report of their own, so this one brings progress to the total when the
  // last files were skipped or the plan has none.
  report();
  return {};
}

std::expected<void, PatchError> verify_generation_files(const fs::path& folder, const ReleasePlan& plan,
                                                        install::KnownFolders& known,
                                                        platform::Sleeper& sleeper) {
  // Nothing is skipped and no callback is given, so the stage passed here is never reported.
  return verify_release_files(folder, plan, InstallStage::Checking, {}, {}, {}, known, sleeper);
}

std::expected<FileTime, PatchError> quick_check_file(const fs::path& folder, const ReleaseFile& file,
                                                     install::KnownFolders& known,
                                                     platform::Sleeper& sleeper) {
  auto inspected = install::inspect_install_path(folder, file.path, known, sleeper);
  if (!inspected) return std::unexpected(std::move(inspected.error()));
  auto metadata = attach_fs_context(std::move(inspected->entry), "inspect verified file", inspected->path);
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  // Content is not read: a file changed without a change of size passes here, and only
  // verify_release_files would notice. The returned write time lets the caller judge whether the
  // file was touched later.
  if (!metadata->is_file() || metadata->size != file.size) return fail(PatchError::Integrity{});
  return metadata->last_write;
}

std::expected<std::vector<FileTime>, PatchError> quick_check_files(const install::FileFlags& skip,
                                                                   const fs::path& folder,
                                                                   std::span<const VerifiedGroup> groups,
                                                                   install::KnownFolders& known,
                                                                   platform::Sleeper& sleeper) {
  // Groups side by side, each walked in file order to its first failure; the
  // outcomes are read in group order, so the first failing file is the one a
  // single walk would report.
  using GroupTimes = std::expected<std::vector<FileTime>, PatchError>;
  // Sized up front so that each worker writes only its own slot and the vector never reallocates.
  // The known folders and the sleeper, in contrast, are shared by all workers.
  std::vector<std::optional<GroupTimes>> checked(groups.size());
  install::WorkerCrew crew(quick_check_threads);
  crew.for_each(groups.size(), [&](std::size_t g) {
    std::vector<FileTime> times;
    for (std::size_t f = 0; f < groups[g].files.size(); ++f) {
      if (skip.test(g, f)) continue;
      auto time = quick_check_file(folder, groups[g].files[f], known, sleeper);
      if (!time) {
        // Ends this group only; the other groups still run, and their slots are filled whatever
        // happens here.
        checked[g] = std::unexpected(std::move(time.error()));
        return;
      }
      times.push_back(*time);
    }
    checked[g] = std::move(times);
  });
  // Skipped files leave no entry, so a position here is not a file number. For groups of 3 and 2
  // files with the second file of the first group skipped, the four times belong to files 0 and 2
  // of group 0, then 0 and 1 of group 1. A caller must walk the groups with the same skip flags to
  // match them up.
  std::vector<FileTime> times;
  for (std::optional<GroupTimes>& group : checked) {
    if (!*group) return std::unexpected(std::move(group->error()));
    times.insert(times.end(), group->value().begin(), group->value().end());
  }
  return times;
}

}  // namespace tavrin::core::patch

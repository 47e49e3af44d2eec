#include "core/patch/generation_builder.h"

#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/base/file_retry.h"
#include "core/base/sha256.h"
#include "core/base/verified_files.h"
#include "core/events/events.h"
#include "core/install/accounting.h"
#include "core/install/cleanup.h"
#include "core/install/install_paths.h"
#include "core/install/object_plan.h"
#include "core/install/release_paths.h"
#include "core/install/running_pin.h"
#include "core/install/update_journal.h"
#include "core/patch/disk_apply.h"
#include "core/patch/staged_files.h"
#include "platform/checkpoint.h"
#include "platform/random.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;
using install::Current;
using install::VerifiedGroup;
using install::VerifiedRoot;

namespace {

constexpr StaticText installation_target = "tavrin_launcher_core::installation";
constexpr int slot_name_attempts = 16;

std::unexpected<PatchError> fail(PatchError::Variant variant) {
  return std::unexpected(PatchError(std::move(variant)));
}

std::expected<bool, PatchError> exists(const fs::path& path, FsOperation operation,
                                       platform::Sleeper& sleeper) {
  auto metadata = retry_metadata(path, sleeper);
  if (metadata) return true;
  if (metadata.error().kind() == platform::ErrorKind::NotFound) return false;
  return std::unexpected(
      PatchError(PatchError::Filesystem{operation.text(), path, std::move(metadata.error())}));
}

bool has_entries(const fs::path& folder) {
  auto entries = platform::read_dir(folder);
  return entries && !entries->empty();
}

// A build that finished but never became active (the process ended between
// building and committing, or while the commit moved its files aside) is a
// generation folder of this root that current.json does not name. Its files
// were proven when it was built; rather than let the clean-up delete them,
// they go back into staging, where the next build checks them again.
std::expected<void, PatchError> take_back_unfinished_build(const install::InstallStore& store,
                                                           const VerifiedRoot& root,
                                                           const std::optional<Current>& active,
                                                           const fs::path& staging_rel) {
  platform::Clock& clock = store.clock();
  const fs::path& base = store.root();
  auto staged_files = install::join_install_path(base, staging_rel / install::files_dir_name, clock);
  if (!staged_files) return std::unexpected(std::move(staged_files.error()));
  auto staged = exists(*staged_files, "inspect staged files", clock);
  if (!staged) return std::unexpected(std::move(staged.error()));
  if (*staged) return {};

  auto entries = platform::read_dir(base / install::versions_dir_name);
  if (!entries) return {};  // the clean-up that follows reports it
  const std::string prefix = root.root_sha256 + "-";
  for (const platform::DirEntry& entry : *entries) {
    if (!entry.name.starts_with(prefix) || entry.name.size() != prefix.size() + install::slot_suffix_chars)
      continue;
    if (active && active->slot == entry.name) continue;
    auto generation = install::join_install_path(base, install::generation_dir(entry.name), clock);
    if (!generation) return std::unexpected(std::move(generation.error()));
    if (has_entries(*generation / install::running_dir_name)) continue;
    fs::path files = *generation / install::files_dir_name;
    auto has_files = exists(files, "inspect staged files", clock);
    if (!has_files) return std::unexpected(std::move(has_files.error()));
    if (!*has_files) {
      files = *generation / install::changes_dir_name;
      auto has_changes = exists(files, "inspect staged files", clock);
      if (!has_changes) return std::unexpected(std::move(has_changes.error()));
      if (!*has_changes) continue;
    }
    auto staging = install::create_install_dir(base, staging_rel, clock);
    if (!staging) return std::unexpected(std::move(staging.error()));
    if (auto moved = rename_into_place(files, *staged_files, clock); !moved) return moved;
    for (std::string_view name : {std::string_view("tables"), install::generation_index_name}) {
      auto there = exists(*staging / name, "inspect staged files", clock);
      if (!there) return std::unexpected(std::move(there.error()));
      auto kept = exists(*generation / name, "inspect staged files", clock);
      if (!kept) return std::unexpected(std::move(kept.error()));
      if (!*there && *kept) {
        if (auto moved = rename_into_place(*generation / name, *staging / name, clock); !moved) return moved;
      }
    }
    log_event(Level::Info, installation_target, "taking back an unfinished build").field("slot", entry.name);
    return {};
  }
  return {};
}

// The new, uniquely named generation folder; removed with its contents when
// dropped unless kept.
class NewGeneration {
 public:
  static std::expected<NewGeneration, PatchError> create(const fs::path& versions,
                                                         std::string_view root_sha256,
                                                         platform::Sleeper& sleeper) {
    for (int attempt = 0; attempt < slot_name_attempts; ++attempt) {
      auto suffix = platform::random_alphanumeric(install::slot_suffix_chars);
      if (!suffix) {
        return std::unexpected(
            PatchError(PatchError::Filesystem{"create generation directory", versions, suffix.error()}));
      }
      std::string slot = install::generation_slot_name(root_sha256, *suffix);
      auto taken = exists(versions / slot, "create generation directory", sleeper);
      if (!taken) return std::unexpected(std::move(taken.error()));
      if (*taken) continue;
      // store.lock is held: nothing else creates folders in versions/.
      if (auto made = attach_fs_context(retry_create_dir_all(versions / slot, sleeper),
                                        "create generation directory", versions);
          !made) {
        return std::unexpected(std::move(made.error()));
      }
      fs::path path = versions / slot;
      return NewGeneration(std::move(path), std::move(slot), sleeper);
    }
    return std::unexpected(PatchError(PatchError::Filesystem{
        "create generation directory", versions,
        platform::OsError(platform::ErrorKind::AlreadyExists, "no free generation name")}));
  }

  NewGeneration(NewGeneration&& other) noexcept
      : path_(std::exchange(other.path_, {})), slot_(std::move(other.slot_)), sleeper_(other.sleeper_) {}
  NewGeneration& operator=(NewGeneration&&) = delete;
  ~NewGeneration() {
    if (!path_.empty()) (void)retry_remove_dir_all(path_, *sleeper_);
  }

  const fs::path& path() const { return path_; }
  const std::string& slot() const { return slot_; }
  void keep() { path_.clear(); }

 private:
  NewGeneration(fs::path path, std::string slot, platform::Sleeper& sleeper)
      : path_(std::move(path)), slot_(std::move(slot)), sleeper_(&sleeper) {}
  fs::path path_;
  std::string slot_;
  platform::Sleeper* sleeper_;
};

// A generation keeps the release's group tables and nothing else: not the
// tables' download folder partials/ (holding a download when a run was
// stopped while it fetched a table), nor the temporary file of a table write
// a run was stopped in.
std::expected<void, PatchError> remove_unlisted_tables(const fs::path& tables, const ReleasePlan& plan,
                                                       platform::Sleeper& sleeper) {
  std::set<std::string_view> listed;
  for (const install::GroupRef& ref : plan.index.groups) listed.insert(ref.sha256);
  auto entries = attach_fs_context(retry_file_op([&] { return platform::read_dir(tables); }, sleeper),
                                   "inspect staged files", tables);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const platform::DirEntry& entry : *entries) {
    if (listed.contains(entry.name)) continue;
    auto removed = entry.type == platform::FileType::Directory ? retry_remove_dir_all(entry.path, sleeper)
                                                               : retry_remove_file(entry.path, sleeper);
    if (auto r = attach_fs_context(std::move(removed), "remove staging directory", entry.path); !r) return r;
  }
  return {};
}

std::expected<void, PatchError> fill_generation(const NewGeneration& generation, const fs::path& staging,
                                                const ReleasePlan& plan, platform::Sleeper& sleeper) {
  if (auto removed = remove_unlisted_tables(staging / "tables", plan, sleeper); !removed) return removed;
  if (auto moved = rename_into_place(staging / install::files_dir_name,
                                     generation.path() / install::files_dir_name, sleeper);
      !moved) {
    return moved;
  }
  platform::checkpoint("build.files_moved");
  if (auto moved = rename_into_place(staging / "tables", generation.path() / "tables", sleeper); !moved)
    return moved;
  if (auto written =
          write_file_atomic(generation.path() / install::generation_index_name, plan.index.bytes, sleeper);
      !written) {
    return written;
  }
  if (auto written = write_file_atomic(generation.path() / "manifest.json", plan.root.body, sleeper);
      !written) {
    return written;
  }
  return write_file_atomic(generation.path() / "manifest.sig", plan.root.signature, sleeper);
}

// The files the release marks executable may be run as programs (the
// game's executable among them). Files an in-place update leaves alone were
// marked when they were written.
std::expected<void, PatchError> mark_executables(const fs::path& files, const ReleasePlan& plan,
                                                 install::KnownFolders& known, platform::Sleeper& sleeper) {
  for (const VerifiedGroup& group : plan.groups) {
    for (const install::ReleaseFile& file : group.files) {
      if (!file.executable) continue;
      auto path = install::join_install_path(files, file.path, known, sleeper);
      if (!path) return std::unexpected(std::move(path.error()));
      auto marked = retry_file_op([&] { return platform::make_executable(*path); }, sleeper);
      if (!marked && marked.error().kind() == platform::ErrorKind::NotFound) continue;
      if (auto r = attach_fs_context(std::move(marked), "mark file executable", *path); !r) return r;
    }
  }
  return {};
}

install::Update update_of(const std::string& source, const ReleasePlan& plan, const ReleasePlan& active,
                          const install::UnchangedFiles& unchanged) {
  install::Update update{.source = source};
  for (install::FileToWrite& file : install::files_not_flagged(plan.groups, unchanged.release)) {
    update.writes.push_back({std::move(file.path), file.size, std::move(file.sha256)});
  }
  // An unchanged file is in the release; only the rest of the active paths
  // are looked for among the paths it writes.
  const std::vector<std::string_view> others = install::paths_not_flagged(active.groups, unchanged.installed);
  if (others.empty()) return update;
  std::unordered_set<std::string_view> written;
  for (const install::WrittenFile& file : update.writes) written.insert(file.path);
  for (const std::string_view path : others) {
    if (!written.contains(path)) update.removes.emplace_back(path);
  }
  return update;
}

}  // namespace

install::FileFlags Generation::unwritten_files() const {
  if (!update) return {};
  PathSet written;
  for (const install::WrittenFile& file : update->writes) written.insert(file.path);
  install::FileFlags unwritten(plan.groups);
  for (std::size_t g = 0; g < plan.groups.size(); ++g) {
    for (std::size_t f = 0; f < plan.groups[g].files.size(); ++f) {
      if (!written.contains(plan.groups[g].files[f].path)) unwritten.set(g, f);
    }
  }
  return unwritten;
}

std::optional<ReleasePlan> load_active_plan(const fs::path& root, const std::string& slot,
                                            const VerifiedRoot& previous, platform::Sleeper& sleeper) {
  auto generation = install::join_install_path(root, install::generation_dir(slot), sleeper);
  if (!generation) return std::nullopt;
  auto manifest = read_file_limited(*generation / "manifest.json", install::manifest_limit_bytes, sleeper);
  if (!manifest || *manifest != previous.body) return std::nullopt;
  auto bytes = read_file_limited(*generation / install::generation_index_name,
                                 install::generation_index_limit_bytes, sleeper);
  if (!bytes) return std::nullopt;
  auto index = install::verify_release_index(previous, *bytes);
  if (!index) return std::nullopt;
  auto groups = read_stored_tables(*generation, *index, sleeper);
  if (!groups) return std::nullopt;
  auto plan = assemble_release_plan(previous, std::move(*index), std::move(*groups));
  if (!plan) return std::nullopt;
  return std::move(*plan);
}

std::expected<std::optional<Generation>, PatchError> build_generation(
    const install::InstallStore& store, const VerifiedRoot& root, std::stop_token cancel,
    const ProgressCallback& progress, install::StagingState& staging, std::optional<unsigned> workers,
    const ReuseRequest& reuse) {
  platform::Clock& clock = store.clock();
  const fs::path& base = store.root();
  const auto report = [&](InstallStage stage, std::uint64_t done, std::uint64_t total) {
    if (progress) progress(InstallProgress{stage, done, total, std::nullopt});
  };

  auto current = install::read_current_file(base, clock);
  if (!current) return std::unexpected(std::move(current.error()));
  if (*current) {
    if (root.sequence < (*current)->sequence) return fail(PatchError::Rollback{});
    if (root.sequence == (*current)->sequence) {
      auto stored = install::read_generation_manifest(base, *current, clock);
      if (stored && *stored && core::sha256_hex((*stored)->manifest) != root.root_sha256) {
        return fail(PatchError::Equivocation{});
      }
    }
  }
  const fs::path staging_rel = fs::path(install::staging_dir_name) / root.root_sha256;
  if (auto taken = take_back_unfinished_build(store, root, *current, staging_rel); !taken) {
    return std::unexpected(std::move(taken.error()));
  }

  const platform::SteadyTime cleanup_start = clock.steady_now();
  if (auto cleaned = install::clean_staging_area(store, root.root_sha256); !cleaned) {
    return std::unexpected(std::move(cleaned.error()));
  }
  install::log_install_step("cleanup", cleanup_start, clock);

  auto staging_dir = install::create_install_dir(base, staging_rel, clock);
  if (!staging_dir) return std::unexpected(std::move(staging_dir.error()));
  auto had_files = exists(*staging_dir / install::files_dir_name, "inspect staged files", clock);
  if (!had_files) return std::unexpected(std::move(had_files.error()));
  if (staging.root_sha256 != root.root_sha256 || !*had_files) staging = {.root_sha256 = root.root_sha256};
  fs::path folders[3];
  const std::string_view names[3] = {install::files_dir_name, "partials", "tables"};
  for (int i = 0; i < 3; ++i) {
    auto made = install::create_install_dir(*staging_dir, names[i], clock);
    if (!made) return std::unexpected(std::move(made.error()));
    folders[i] = std::move(*made);
  }
  const fs::path& files = folders[0];

  // The active release is read once: its plan when it is the previous root,
  // and the reuse source from that plan.
  std::optional<ReleasePlan> active_plan;
  if (const auto* previous = std::get_if<ReusePreviousRoot>(&reuse); previous && *current) {
    active_plan = load_active_plan(base, (*current)->slot, previous->root, clock);
  }
  auto reuse_source = build_reuse_source(base, *current, reuse, active_plan ? &*active_plan : nullptr, clock);
  if (!reuse_source) return std::unexpected(std::move(reuse_source.error()));

  const platform::SteadyTime index_start = clock.steady_now();
  const std::optional<std::string> active_slot =
      *current ? std::optional<std::string>((*current)->slot) : std::nullopt;
  auto index = obtain_release_index(store, root, *staging_dir, active_slot);
  if (!index) return std::unexpected(std::move(index.error()));
  install::log_install_step("index", index_start, clock);

  const ReleaseContext context{
      .index = &*index,
      .files = files,
      .partials = folders[1],
      .tables = folders[2],
      .cancel = cancel,
      .reuse = *reuse_source ? &**reuse_source : nullptr,
      .active_plan = active_plan ? &*active_plan : nullptr,
      .fresh_staging = !*had_files,
  };
  std::optional<install::UnchangedFiles> unchanged;
  auto downloaded =
      download_release_objects(store, context, staging, clamp_worker_count(workers), progress, unchanged);
  if (!downloaded) return std::unexpected(std::move(downloaded.error()));
  if (*downloaded == Completion::NotComplete) return std::nullopt;

  std::vector<VerifiedGroup> tables;
  tables.reserve(index->groups.size());
  // Taken out: the stage that recorded them is over, and the next one
  // records them again.
  for (const install::GroupRef& ref : index->groups) {
    auto node = staging.completed_groups.extract(ref.sha256);
    if (node.empty()) return fail(PatchError::InvalidState{});
    tables.push_back(std::move(node.mapped()));
  }
  const std::uint64_t total = index->payload_size;
  // The table stage checked these tables together with the index.
  auto planned = plan_of_checked_tables(root, std::move(*index), std::move(tables));
  if (!planned) return fail(PatchError::Metadata{std::move(planned.error())});
  ReleasePlan& plan = *planned;
  report(InstallStage::Verifying, 0, total);
  static const install::FileFlags nothing_unchanged;
  const install::FileFlags& unchanged_files = unchanged ? unchanged->release : nothing_unchanged;

  std::optional<install::Update> update;
  if (active_plan && *current && unchanged)
    update = update_of((*current)->slot, plan, *active_plan, *unchanged);
  if (!update) {
    if (auto removed = remove_unlisted_staged_files(files, plan, clock); !removed) {
      return std::unexpected(std::move(removed.error()));
    }
  }
  {
    install::AccountingTimer timer(store.accounting().final_verify_us, clock);
    if (auto verified = verify_release_files(files, plan, InstallStage::Verifying, unchanged_files,
                                             staging.verified_files, progress, store.known_folders(), clock);
        !verified) {
      return std::unexpected(std::move(verified.error()));
    }
  }
  if (auto marked = mark_executables(files, plan, store.known_folders(), clock); !marked)
    return std::unexpected(std::move(marked.error()));
  platform::checkpoint("build.verified");

  Generation generation{.root = base, .plan = std::move(plan), .update = std::move(update)};
  // What the update part does not write is what it holds unchanged
  // (generation.unwritten_files(), known here already).
  const install::FileFlags& skipped = generation.update ? unchanged_files : nothing_unchanged;
  auto quick_check = quick_check_files(skipped, files, generation.plan.groups, store.known_folders(), clock);
  if (!quick_check) return std::unexpected(std::move(quick_check.error()));
  generation.quick_check = std::move(*quick_check);
  if (cancel.stop_requested()) return std::nullopt;

  install::AccountingTimer apply_timer(store.accounting().apply_us, clock);
  report(InstallStage::Installing, total, total);
  const ReleasePlan& built = generation.plan;
  if (auto written = write_file_atomic(*staging_dir / "manifest.json", built.root.body, clock); !written) {
    return std::unexpected(std::move(written.error()));
  }
  if (auto written = write_file_atomic(*staging_dir / "manifest.sig", built.root.signature, clock);
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  auto folder = NewGeneration::create(base / install::versions_dir_name, root.root_sha256, clock);
  if (!folder) return std::unexpected(std::move(folder.error()));
  platform::checkpoint("build.generation_created");
  if (auto filled = fill_generation(*folder, *staging_dir, built, clock); !filled) {
    return std::unexpected(std::move(filled.error()));
  }
  generation.slot = folder->slot();
  folder->keep();
  platform::checkpoint("build.generation_kept");

  // The generation is complete; a staging folder that will not go is left
  // for the clean-up before the next build rather than failing this one.
  if (auto removed = retry_remove_dir_all(*staging_dir, clock); !removed) {
    log_event(Level::Warn, installation_target, "removing the staging folder failed")
        .field("path", staging_dir->string())
        .field("error", removed.error().text());
  }
  // What it recorded of staging/<root sha256>/ went with that folder.
  staging = install::StagingState{};
  return generation;
}

}  // namespace tavrin::core::patch

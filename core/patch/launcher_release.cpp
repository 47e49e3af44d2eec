#include "core/patch/launcher_release.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "core/install/accounting.h"
#include "core/install/install_paths.h"
#include "core/install/installation.h"
#include "core/install/update_journal.h"
#include "core/patch/download_pool.h"
#include "core/patch/install_run.h"
#include "core/patch/release_plan.h"
#include "core/patch/root_fetch.h"
#include "core/selfupdate/launcher_listing.h"
#include "core/selfupdate/record_files.h"
#include "core/selfupdate/swap.h"
#include "platform/checkpoint.h"
#include "platform/process.h"
#include "platform/system_paths.h"
#include "platform/utf8.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;
using platform::OsError;

namespace {

InstallError launcher_files(OsError error) {
  return InstallError(InstallError::LauncherFiles{std::move(error)});
}

std::expected<ReleaseTransport, InstallError> transport_of(const LauncherUpdater& updater) {
  return release_http_client(updater.release_client.get(), {});
}

std::expected<fs::path, OsError> running_executable(const LauncherUpdater& updater) {
  return updater.locate_executable ? updater.locate_executable() : platform::current_exe();
}

// The write ends of the helpers' standard input: open until this process
// ends, which is the helper's only sign that the launcher has exited.
void keep_until_exit(platform::PipeWriter writer) {
  static std::mutex mutex;
  static auto* kept = new std::vector<platform::PipeWriter>();  // never freed on purpose
  std::lock_guard lock(mutex);
  kept->push_back(std::move(writer));
}

// A release's own file list, and the folder of the staged-launcher
// installation that read it.
struct ReleaseListing {
  ReleasePlan plan;
  fs::path store_root;
};

// The release's own file list, from its index and group tables, kept in the
// staging area where its download will find them again.
std::expected<ReleaseListing, InstallError> read_release_listing(const LauncherUpdater& updater,
                                                                 ReleaseTransport transport,
                                                                 const LauncherRelease& release) {
  auto store = install::prepare_installation_folder(staged_launcher_folder(updater),
                                                    std::make_shared<ReleaseTransport>(std::move(transport)));
  if (!store) return std::unexpected(InstallError(std::move(store.error())));
  auto staging = install::create_install_dir(
      store->root(), fs::path(install::staging_dir_name) / release.root_sha256, store->clock());
  if (!staging) return std::unexpected(InstallError(std::move(staging.error())));
  auto tables = install::create_install_dir(*staging, "tables", store->clock());
  if (!tables) return std::unexpected(InstallError(std::move(tables.error())));
  auto index = obtain_release_index(*store, release, *staging, std::nullopt);
  if (!index) return std::unexpected(InstallError(std::move(index.error())));
  auto groups = fetch_group_tables(*store, {.index = &*index, .tables_folder = *tables}, nullptr);
  if (!groups) return std::unexpected(InstallError(std::move(groups.error())));
  if (!*groups) return std::unexpected(InstallError(PatchError(PatchError::InvalidState{})));
  // The table stage checked the tables together with the index.
  auto plan = plan_of_checked_tables(release, std::move(*index), std::move(**groups));
  if (!plan) return std::unexpected(InstallError(PatchError(PatchError::Metadata{std::move(plan.error())})));
  return ReleaseListing{std::move(*plan), store->root()};
}

// As the update plan lists them: group by group in release order.
std::vector<std::string> release_file_paths(const ReleasePlan& plan) {
  std::vector<std::string> files;
  for (const install::VerifiedGroup& group : plan.groups) {
    for (const install::ReleaseFile& file : group.files) files.push_back(file.path);
  }
  return files;
}

// The install folder keeps the names of the swap's journal and of the health
// marker and the swap's names beside each file, and the launcher takes its
// marker only beside its own executable: a release whose names the swap
// refuses, or with its executable in a subfolder, could never be swapped in
// or confirm its health. The helper refuses such a release without recording
// it rejected, so it must never be offered.
std::expected<void, InstallError> check_launcher_layout(const ReleasePlan& plan) {
  std::vector<std::string> paths = release_file_paths(plan);
  if (auto problem = selfupdate::find_release_name_problem(paths)) {
    return std::unexpected(InstallError(
        ManifestError(ManifestError::InvalidPath{std::move(paths[problem->index]), problem->reason})));
  }
  if (!selfupdate::lies_directly_in_folder(plan.index.executable)) {
    return std::unexpected(InstallError(ManifestError(ManifestError::InvalidPath{
        plan.index.executable, "the launcher executable is not directly in the install folder"})));
  }
  return {};
}

// The plan the hand-over writes for `release`, staged in the generation
// folder `staged`, for the launcher `executable` in `install_folder`.
selfupdate::UpdatePlan update_plan_for(const LauncherUpdater& updater, const ReleasePlan& release,
                                       fs::path staged, const fs::path& install_folder,
                                       const fs::path& executable) {
  return {
      .install_dir = fs::absolute(install_folder),
      .staged = std::move(staged),
      .files = release_file_paths(release),
      .executable = release.index.executable,
      .previous_executable = fs::absolute(executable),
      .data_root = fs::absolute(updater.data_folder),
      .previous = {.sequence = updater.running_release},
      .target = {.sequence = release.root.sequence},
      .arguments = selfupdate::update_plan_arguments(updater.command_line),
  };
}

// The update helper reads at most 65,536 bytes of plan and refuses a longer
// one before it can log a line or start any launcher: a release whose plan
// would be longer must be neither offered nor handed over.
std::expected<void, InstallError> check_plan_size(const selfupdate::UpdatePlan& plan) {
  auto bytes = selfupdate::serialize_update_plan(plan);
  if (!bytes)
    return std::unexpected(launcher_files(OsError(platform::ErrorKind::InvalidInput, bytes.error().text())));
  if (bytes->size() > selfupdate::max_update_plan_bytes) {
    return std::unexpected(InstallError(ManifestError(
        ManifestError::TooLarge{"update plan", bytes->size(), selfupdate::max_update_plan_bytes})));
  }
  return {};
}

// check_plan_size for the plan a hand-over of `listing` would write: in the
// generation folder the staging will make, its random part as long as the
// real one.
std::expected<void, InstallError> check_future_plan_size(const LauncherUpdater& updater,
                                                         const ReleaseListing& listing) {
  auto executable = running_executable(updater);
  if (!executable) return std::unexpected(launcher_files(std::move(executable.error())));
  const std::string slot = install::generation_slot_name(listing.plan.root.root_sha256,
                                                         std::string(install::slot_suffix_chars, '0'));
  fs::path staged = listing.store_root / install::generation_dir(slot) / install::files_dir_name;
  return check_plan_size(
      update_plan_for(updater, listing.plan, std::move(staged), executable->parent_path(), *executable));
}

}  // namespace

LauncherUpdater new_launcher_updater(fs::path data_folder, const ReleaseFeed& feed,
                                     std::uint64_t running_release, std::vector<std::string> command_line) {
  auto settings = install::launcher_release_settings(feed, data_folder);
  return LauncherUpdater{.data_folder = std::move(data_folder),
                         .release_settings = std::move(settings),
                         .running_release = running_release,
                         .command_line = std::move(command_line)};
}

fs::path staged_launcher_folder(const LauncherUpdater& updater) {
  return updater.data_folder / staged_launcher_dir_name;
}

std::expected<std::optional<LauncherRelease>, InstallError> check_launcher_release(
    const LauncherUpdater& updater) {
  auto state = selfupdate::read_state_file(updater.data_folder);
  if (!state) return std::unexpected(launcher_files(std::move(state.error())));
  const fs::path folder = staged_launcher_folder(updater);
  if (auto made = platform::create_dir_all(folder); !made)
    return std::unexpected(launcher_files(made.error()));
  auto transport = transport_of(updater);
  if (!transport) return std::unexpected(std::move(transport.error()));
  if (!updater.release_settings) return std::unexpected(InstallError(InstallError::Trust{}));

  const std::uint64_t minimum = std::max(state->floor, updater.running_release);
  auto root = fetch_signed_root(*transport, *updater.release_settings, Product::Launcher, folder, minimum,
                                nullptr, {.trust = transport->clients().root.settings().trust});
  if (!root) {
    if (root.error().is<InstallError::NoRelease>()) return std::nullopt;
    return std::unexpected(std::move(root.error()));
  }
  if (root->sequence <= updater.running_release || root->sequence <= state->rejected) return std::nullopt;
  // Before any file of the release is downloaded.
  auto listing = read_release_listing(updater, *transport, *root);
  if (!listing) return std::unexpected(std::move(listing.error()));
  if (auto checked = check_launcher_layout(listing->plan); !checked)
    return std::unexpected(std::move(checked.error()));
  if (auto fits = check_future_plan_size(updater, *listing); !fits)
    return std::unexpected(std::move(fits.error()));
  return std::move(*root);
}

std::expected<StagedLauncher, InstallError> stage_launcher_release(const LauncherUpdater& updater,
                                                                   const LauncherRelease& release,
                                                                   const ProgressCallback& progress) {
  auto transport = transport_of(updater);
  if (!transport) return std::unexpected(std::move(transport.error()));
  auto store = install::prepare_installation_folder(
      staged_launcher_folder(updater), std::make_shared<ReleaseTransport>(std::move(*transport)));
  if (!store) return std::unexpected(InstallError(std::move(store.error())));
  auto executable = running_executable(updater);
  if (!executable) return std::unexpected(launcher_files(std::move(executable.error())));
  if (!executable->has_parent_path())
    return std::unexpected(InstallError(PatchError(PatchError::UnsafePath{})));

  platform::Clock& clock = store->clock();
  const platform::SteadyTime start = clock.steady_now();
  install::StagingState staging;
  auto built = build_generation(*store, release, std::stop_token{}, progress, staging,
                                launcher_download_workers, ReuseDirectory{executable->parent_path()});
  install::log_install_accounting(store->accounting(), install_mode_text(InstallMode::LauncherStage), start,
                                  built.has_value(), clock);
  if (!built) return std::unexpected(InstallError(std::move(built.error())));
  if (!*built) return std::unexpected(InstallError(PatchError(PatchError::InvalidState{})));
  return std::move(**built);
}

std::expected<void, InstallError> hand_over_launcher_update(const LauncherUpdater& updater,
                                                            const StagedLauncher& staged,
                                                            const fs::path& install_folder) {
  auto state = selfupdate::read_state_file(updater.data_folder);
  if (!state) return std::unexpected(launcher_files(std::move(state.error())));
  if (staged.sequence() < std::max(state->floor, updater.running_release)) {
    return std::unexpected(InstallError(PatchError(PatchError::Rollback{})));
  }
  auto transport = transport_of(updater);
  if (!transport) return std::unexpected(std::move(transport.error()));
  auto store = install::prepare_installation_folder(
      staged_launcher_folder(updater), std::make_shared<ReleaseTransport>(std::move(*transport)));
  if (!store) return std::unexpected(InstallError(std::move(store.error())));
  auto generation = resolve_generation_dir(*store, staged);
  if (!generation) return std::unexpected(InstallError(std::move(generation.error())));
  auto executable = running_executable(updater);
  if (!executable) return std::unexpected(launcher_files(std::move(executable.error())));

  const selfupdate::UpdatePlan plan =
      update_plan_for(updater, staged.plan, std::move(*generation), install_folder, *executable);
  // Again here: the check saw another folder's plan, or an older launcher's.
  if (auto fits = check_plan_size(plan); !fits) return std::unexpected(std::move(fits.error()));
  // A pending listing that never runs is harmless; its failure is too.
  (void)selfupdate::record_pending_listing(updater.data_folder, plan.target.sequence, plan.files);
  const fs::path plan_path = store->root() / update_plan_file_name;
  if (auto written = selfupdate::write_update_plan(plan, plan_path); !written) {
    return std::unexpected(launcher_files(std::move(written.error())));
  }
  platform::checkpoint("handover.plan_written");
  if (auto started = spawn_update_helper(install_folder / selfupdate::update_helper_program_name, plan_path);
      !started) {
    return std::unexpected(launcher_files(std::move(started.error())));
  }
  platform::checkpoint("handover.helper_started");
  return {};
}

std::expected<void, OsError> spawn_update_helper(const fs::path& program, const fs::path& plan_path) {
  auto process = platform::Process::start({.program = program,
                                           // The helper reads its arguments as UTF-8.
                                           .arguments = {platform::path_to_utf8(plan_path)},
                                           .input = platform::Stdio::Pipe,
                                           .output = platform::Stdio::Null,
                                           .error = platform::Stdio::Null});
  if (!process) return std::unexpected(std::move(process.error()));
  if (auto input = process->take_input()) keep_until_exit(std::move(*input));
  // The helper is never waited for; dropping the handle leaves it running.
  return {};
}

}  // namespace tavrin::core::patch

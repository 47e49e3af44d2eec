/*
 * Installs, updates or repairs a game release and switches the installation over to it. A run
 * picks a signed root, builds a generation from it, and then takes the game lock and commits. If
 * the lock is not free, the built generation is returned as Pending, and activate_game_update()
 * later tries the lock again, checks that the files are unchanged and commits. Both paths end in
 * commit_active_generation(), which leaves the locking to its caller, and both clean up obsolete
 * data only after the commit has succeeded.
 */
#include "core/patch/install_run.h"

#include <utility>

#include "core/install/accounting.h"
#include "core/install/cleanup.h"
#include "core/install/install_paths.h"
#include "core/install/update_journal.h"
#include "core/net/release_http.h"
#include "core/patch/root_fetch.h"
#include "platform/checkpoint.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;
using install::InstallStore;
using install::VerifiedRoot;

namespace {

std::unexpected<PatchError> fail(PatchError::Variant variant) {
  return std::unexpected(PatchError(std::move(variant)));
}

bool belongs_to(const Generation& generation, const InstallStore& store) {
  return generation.root == store.root();
}

// The installed release's stored root, verified under the release key and
// never older than current.json; NotInstalled when nothing is installed.
std::expected<VerifiedRoot, InstallError> installed_release(const install::Installation& installation,
                                                            const InstallStore& store) {
  // Two layers: the outer one is a failed read, the inner one is empty when no generation is
  // active.
  auto active = install::load_active_generation(store);
  if (!active) return std::unexpected(InstallError(std::move(active.error())));
  if (!*active) return std::unexpected(InstallError(InstallError::NotInstalled{}));
  auto minimum = install::read_current_record(store);
  if (!minimum) return std::unexpected(InstallError(std::move(minimum.error())));
  return verify_installed_root(installation, (*active)->stored.manifest, (*active)->stored.signature,
                               *minimum);
}

// The key document is fetched under the trust of the installation's release
// clients, so a feed behind a private authority gets its key the same way it
// gets its releases.
BlockingClientOptions key_client_of(const ReleaseTransport& transport) {
  return {.trust = transport.clients().root.settings().trust};
}

std::expected<InstallOutcome, InstallError> run(const install::Installation& installation,
                                                const InstallStore& store, bool repair,
                                                const std::expected<VerifiedRoot, InstallError>& installed,
                                                std::stop_token cancel, const ProgressCallback& progress) {
  platform::Clock& clock = store.clock();
  const platform::SteadyTime step_start = clock.steady_now();
  auto chosen = [&]() -> std::expected<VerifiedRoot, InstallError> {
    // A repair keeps to the installed root and fetches none, so it does not move to a newer
    // release. If that root fails to load or verify, the repair ends with that error; only
    // NotInstalled lets it go on and fetch like a first install.
    if (repair && installed) return *installed;
    if (repair && !installed.error().is<InstallError::NotInstalled>())
      return std::unexpected(installed.error());
    auto minimum = install::read_current_record(store);
    if (!minimum) return std::unexpected(InstallError(std::move(minimum.error())));
    // Release settings are needed only from here on, so a repair of an installed release gets its
    // root without them.
    if (!installation.release_settings) return std::unexpected(InstallError(InstallError::Trust{}));
    // An update whose installed root could not be used still fetches, with nullptr in place of the
    // previous root.
    return fetch_signed_root(*store.transport(), *installation.release_settings, Product::Game, store.root(),
                             *minimum, installed ? &*installed : nullptr, key_client_of(*store.transport()));
  }();
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const VerifiedRoot& target = *chosen;
  install::log_install_step("signed root", step_start, clock);

  // The same root body means there is nothing to build: staging is cleaned, a failure to do so is
  // ignored, and the installed files are not checked here. A repair of an installed release always
  // has the same body, so it must skip this exit or it would never rebuild.
  if (!repair && installed && installed->body == target.body) {
    (void)install::clean_staging_area(store, target.root_sha256);
    return InstallOutcome{InstallOutcome::Ready{target.version}};
  }

  // The state is taken out for the build and put back before the build's result is looked at, so a
  // failed or paused run also returns it to the installation.
  install::StagingState state = installation.staging ? installation.staging->take() : install::StagingState{};
  const ReuseRequest reuse =
      installed && !repair ? ReuseRequest(ReusePreviousRoot{*installed}) : ReuseRequest(NoReuse{});
  // Four parallel downloads give 2 * 4 + 1 = 9 workers; zero still gives one.
  const unsigned workers = 2u * installation.parallel_downloads + 1;
  auto built = build_generation(store, target, cancel, progress, state, workers, reuse);
  if (installation.staging) installation.staging->put(std::move(state));
  if (!built) return std::unexpected(InstallError(std::move(built.error())));
  // An empty result without an error is a paused build.
  if (!*built) return InstallOutcome{InstallOutcome::Paused{}};

  auto generation = std::make_shared<const Generation>(std::move(**built));
  // The lock is tried only after the build, and the variable stays in scope until the commit and
  // clean-up are over. When the lock is not free the work is not lost: the generation goes back to
  // the caller as Pending.
  auto game_lock = install::try_lock_game_exclusive(store.root(), clock);
  if (!game_lock) return std::unexpected(InstallError(std::move(game_lock.error())));
  if (!*game_lock) return InstallOutcome{InstallOutcome::Pending{std::move(generation)}};
  if (auto committed = commit_active_generation(store, *generation); !committed) {
    // The commit may report a running game even after the lock was obtained; this too becomes
    // Pending rather than an error.
    if (committed.error().is<PatchError::GameRunning>()) {
      return InstallOutcome{InstallOutcome::Pending{std::move(generation)}};
    }
    return std::unexpected(InstallError(std::move(committed.error())));
  }
  install::cleanup_obsolete_quietly(store);
  return InstallOutcome{InstallOutcome::Ready{target.version}};
}

}  // namespace

std::string_view install_mode_text(InstallMode mode) {
  switch (mode) {
    case InstallMode::Install:
      return "install";
    case InstallMode::Update:
      return "update";
    case InstallMode::Repair:
      return "repair";
    case InstallMode::Activate:
      return "activate";
    case InstallMode::LauncherStage:
      return "launcher.stage";
  }
  // Reached only by a value outside the listed modes. With no default in the switch, a compiler
  // can warn when a new mode is left out.
  return "install";
}

std::expected<InstallOutcome, InstallError> install_or_update_game(const install::Installation& installation,
                                                                   bool repair, std::stop_token cancel,
                                                                   const ProgressCallback& progress,
                                                                   platform::Clock& clock) {
  auto transport = release_http_client(installation.release_client.get(), {});
  if (!transport) return std::unexpected(std::move(transport.error()));
  auto store = install::prepare_installation_folder(
      installation.folder, std::make_shared<ReleaseTransport>(std::move(*transport)), clock);
  if (!store) return std::unexpected(InstallError(std::move(store.error())));
  const platform::SteadyTime start = clock.steady_now();

  // A failure here is not returned: run() decides whether it matters, and the mode, which only
  // labels the log, then reads as Install unless this is a repair.
  const auto installed = installed_release(installation, *store);
  const InstallMode mode = repair      ? InstallMode::Repair
                           : installed ? InstallMode::Update
                                       : InstallMode::Install;
  auto result = run(installation, *store, repair, installed, cancel, progress);
  // Logged for failures too. Paused and Pending are values, so they count as success here.
  install::log_install_accounting(store->accounting(), install_mode_text(mode), start, result.has_value(),
                                  clock);
  return result;
}

std::expected<std::string, InstallError> activate_game_update(const install::Installation& installation,
                                                              const Generation& generation,
                                                              platform::Clock& clock) {
  auto store = install::open_installation(installation.folder, clock);
  if (!store) return std::unexpected(InstallError(std::move(store.error())));
  const platform::SteadyTime start = clock.steady_now();
  auto activated = activate_pending_generation(*store, generation);
  install::log_install_accounting(store->accounting(), install_mode_text(InstallMode::Activate), start,
                                  activated.has_value(), clock);
  if (!activated) return std::unexpected(InstallError(std::move(activated.error())));
  return generation.version();
}

std::expected<void, PatchError> activate_pending_generation(const InstallStore& store,
                                                            const Generation& generation) {
  platform::Clock& clock = store.clock();
  // Locked before the file check, so that the check and the commit happen under one hold of the
  // lock.
  auto game_lock = install::try_lock_game_exclusive(store.root(), clock);
  if (!game_lock) return std::unexpected(std::move(game_lock.error()));
  if (!*game_lock) return fail(PatchError::GameRunning{});
  if (!belongs_to(generation, store)) return fail(PatchError::InvalidState{});
  auto files = install::join_install_path(
      store.root(), install::generation_dir(generation.slot) / install::files_dir_name, clock);
  if (!files) return std::unexpected(std::move(files.error()));

  const platform::SteadyTime start = clock.steady_now();
  auto times = quick_check_files(generation.unwritten_files(), *files, generation.plan.groups,
                                 store.known_folders(), clock);
  if (!times) return std::unexpected(std::move(times.error()));
  // Any file touched since it was verified (or a generation removed by a
  // clean-up meanwhile) is not activated.
  if (*times != generation.quick_check) return fail(PatchError::Integrity{});
  install::log_install_step("activation quick check", start, clock);

  if (auto committed = commit_active_generation(store, generation); !committed) return committed;
  install::cleanup_obsolete_quietly(store);
  return {};
}

std::expected<void, PatchError> commit_active_generation(const InstallStore& store,
                                                         const Generation& generation) {
  platform::Clock& clock = store.clock();
  install::AccountingTimer timer(store.accounting().apply_us, clock);
  if (!belongs_to(generation, store)) return fail(PatchError::InvalidState{});
  auto active = install::read_current_record(store);
  if (!active) return std::unexpected(std::move(active.error()));
  // Only a lower sequence is refused: with 7 active, 6 fails and 7 passes, which lets a repair
  // commit the same release again.
  if (generation.sequence() < *active) return fail(PatchError::Rollback{});
  const install::Current target{.slot = generation.slot, .sequence = generation.sequence()};
  // An in-place update is committed through its journal, which receives the target slot and
  // sequence; this branch does not write the current file directly.
  if (generation.update) return install::write_update_journal(store, target, *generation.update);
  if (auto written = install::write_current_file(store.root(), target, clock); !written) return written;
  platform::checkpoint("commit.current_written");
  return {};
}

std::expected<fs::path, PatchError> resolve_generation_dir(const InstallStore& store,
                                                           const Generation& generation) {
  platform::Clock& clock = store.clock();
  if (!belongs_to(generation, store)) return fail(PatchError::InvalidState{});
  auto files = install::join_install_path(
      store.root(), install::generation_dir(generation.slot) / install::files_dir_name, clock);
  if (!files) return std::unexpected(std::move(files.error()));
  // The path is returned only once the files have been verified against the plan. The timer starts
  // after the path is joined, so it counts that verification alone.
  install::AccountingTimer timer(store.accounting().final_verify_us, clock);
  if (auto verified = verify_generation_files(*files, generation.plan, store.known_folders(), clock);
      !verified) {
    return std::unexpected(std::move(verified.error()));
  }
  return std::move(*files);
}

}  // namespace tavrin::core::patch

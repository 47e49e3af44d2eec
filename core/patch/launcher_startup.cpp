/*
 * Joins the launcher's start-up to the self-update library, with one input struct steering both
 * steps. The roll-back step hands its flags on, while the recording step checks them itself and
 * turns a failure into a log line, so that start-up can go on. The restart only starts the given
 * program and returns; ending the running one is left to its caller.
 */
#include "core/patch/launcher_startup.h"

#include <utility>

#include "core/install/cleanup.h"
#include "core/install/installation.h"
#include "core/selfupdate/launcher_listing.h"
#include "core/selfupdate/records.h"
#include "platform/process.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;

namespace {

// Staged generations are of no further use once their release runs
// confirmed; a failure leaves them for the next confirmation.
void remove_staged_generations(const fs::path& data_folder) {
  const fs::path folder = data_folder / staged_launcher_dir_name;
  // Without staged launchers there is no such folder, and nothing is prepared or cleaned.
  if (!selfupdate::path_present(folder)) return;
  auto store = install::prepare_installation_folder(folder, nullptr);
  if (!store) return;
  (void)install::clean_staging_area(*store, "");
}

}  // namespace

selfupdate::StartupRollBack roll_back_update_at_startup(const SelfUpdateStartupInput& input) {
  if (!input.executable) return {};
  return selfupdate::roll_back_at_startup(*input.executable, input.health_check, input.helper_at_work);
}

std::vector<std::string> record_running_launcher(const SelfUpdateStartupInput& input) {
  std::vector<std::string> log;
  if (input.health_check || input.helper_at_work) return log;
  // A failure here is only logged; the removal below still runs.
  if (auto recorded = selfupdate::record_running_release(input.data_folder, input.running_release);
      !recorded) {
    log.push_back("Could not record the running launcher's release: " + recorded.error().text());
  }
  // A bare file name has no parent path, so there would be no launcher folder to look in.
  if (input.executable && input.executable->has_parent_path()) {
    auto removed = selfupdate::remove_dropped_launcher_files(
        input.data_folder, input.executable->parent_path(), input.running_release);
    if (!removed) {
      // False is no error: the staged generations then stay.
      log.push_back("Could not remove files the running launcher release dropped: " + removed.error().text());
    } else if (*removed) {
      remove_staged_generations(input.data_folder);
    }
  }
  return log;
}

std::expected<void, platform::OsError> restart_launcher(const fs::path& executable,
                                                        std::span<const std::string> command_line) {
  // An inherited health variable would make the new process start as a health check and record
  // nothing.
  auto process = platform::Process::start({.program = executable,
                                           .arguments = selfupdate::update_plan_arguments(command_line),
                                           .remove_environment = {std::string(update_health_variable),
                                                                  std::string(update_rolled_back_variable)}});
  if (!process) return std::unexpected(std::move(process.error()));
  return {};
}

}  // namespace tavrin::core::patch

#include "core/patch/launcher_startup.h"

#include <utility>

#include "core/install/cleanup.h"
#include "core/install/installation.h"
#include "core/selfupdate/launcher_listing.h"
#include "core/selfupdate/swap.h"
#include "platform/process.h"
#include "platform/system_paths.h"

namespace tavrin::core::patch {

namespace fs = std::filesystem;

namespace {

// Staged generations are of no further use once their release runs
// confirmed; a failure leaves them for the next confirmation.
void remove_staged_generations(const fs::path& data_folder) {
  const fs::path folder = data_folder / staged_launcher_dir_name;
  if (!selfupdate::path_present(folder)) return;
  auto store = install::prepare_installation_folder(folder, nullptr);
  if (!store) return;
  (void)install::clean_staging_area(*store, "");
}

}  // namespace

void remove_update_leftovers(const fs::path& file) {
  if (selfupdate::path_present(file.parent_path() / selfupdate::journal_file_name)) return;
  const fs::path copies[] = {selfupdate::path_with_suffix(file, "old"),
                             selfupdate::path_with_suffix(file, "new")};
  selfupdate::remove_paths_quietly(copies);
}

SelfUpdateStartup run_self_update_startup(const SelfUpdateStartupInput& input) {
  SelfUpdateStartup out;
  auto executable = input.locate_executable ? input.locate_executable() : platform::current_exe();
  if (executable) {
    const fs::path folder = executable->parent_path();
    if (!input.health_check && executable->has_parent_path()) {
      auto rolled_back = selfupdate::roll_back_unfinished_update(folder);
      if (!rolled_back) {
        out.log.push_back("Could not roll back an unfinished launcher update: " + rolled_back.error().text());
        out.rollback_failure = rolled_back.error().text();
      } else if (*rolled_back) {
        out.log.emplace_back("Rolled back an unfinished launcher update");
        out.restored_previous = true;
      }
    }
    remove_update_leftovers(*executable);
    remove_update_leftovers(folder / update_helper_program_name);
  }
  if (input.health_check || out.restored_previous) return out;

  if (auto recorded = selfupdate::record_running_release(input.data_folder, input.running_release);
      !recorded) {
    out.log.push_back("Could not record the running launcher's release: " + recorded.error().text());
  }
  executable = input.locate_executable ? input.locate_executable() : platform::current_exe();
  if (executable && executable->has_parent_path()) {
    auto removed = selfupdate::remove_dropped_launcher_files(input.data_folder, executable->parent_path(),
                                                             input.running_release);
    if (!removed) {
      out.log.push_back("Could not remove files the running launcher release dropped: " +
                        removed.error().text());
    } else if (*removed) {
      remove_staged_generations(input.data_folder);
    }
  }
  return out;
}

std::expected<void, platform::OsError> restart_launcher(const fs::path& executable,
                                                        std::span<const std::string> command_line) {
  auto process = platform::Process::start({.program = executable,
                                           .arguments = selfupdate::update_plan_arguments(command_line),
                                           .remove_environment = {std::string(update_health_variable),
                                                                  std::string(update_rolled_back_variable)}});
  if (!process) return std::unexpected(std::move(process.error()));
  return {};
}

}  // namespace tavrin::core::patch

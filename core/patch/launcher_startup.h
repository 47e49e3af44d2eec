// The self-update steps of the launcher's start-up, as one call: the roll-back
// of an unfinished swap, the removal of leftover swap copies, the recording of
// the running release and the removal of the files it dropped.
//
// run_self_update_startup does, in this order:
//   1. Without the health variable: rolls back a swap whose journal lies
//      beside the executable. A failure is kept as the reason that blocks
//      launcher updates for this run.
//   2. Removes the .old and .new copies of the executable and of the update
//      helper beside it, unless a journal is still there.
//   3. Without the health variable, and unless step 1 restored the previous
//      files: raises the floor to the running release and removes the files
//      it dropped; once a handed-over release is confirmed this way, the
//      staged launcher generations are removed.
// When step 1 restored the previous files, the executable on disk may no
// longer be the program that runs: the caller restarts into it
// (restart_launcher) instead of going on, with the path located for this
// call: after a roll-back the system may name the running program by the
// copy that was set aside.
// The launcher's start-up (launcher/app/startup.h) runs this on the main
// thread, after taking its single-instance lock and before any window or
// background task exists.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/patch/launcher_release.h"
#include "platform/os_error.h"

namespace tavrin::core::patch {

inline constexpr std::string_view update_health_variable = "TAVRIN_UPDATE_HEALTH";
inline constexpr std::string_view update_rolled_back_variable = "TAVRIN_UPDATE_ROLLED_BACK";

struct SelfUpdateStartupInput {
  std::filesystem::path data_folder;
  std::uint64_t running_release = 0;
  bool health_check = false;            // TAVRIN_UPDATE_HEALTH is set
  ExecutableLocator locate_executable;  // the process's own when empty
};

struct SelfUpdateStartup {
  std::vector<std::string> log;                 // INFO lines, in order
  std::optional<std::string> rollback_failure;  // blocks launcher updates for the run
  bool restored_previous = false;               // restart into the restored launcher
};

SelfUpdateStartup run_self_update_startup(const SelfUpdateStartupInput& input);

// Deletes X.old and X.new unless self-update.pending lies in X's folder;
// every failure is ignored.
void remove_update_leftovers(const std::filesystem::path& file);

// Starts `executable` with the arguments the update plan would carry (those
// of `command_line` without its program path and "--restarted" flags, then
// "--restarted"), without either self-update variable, and does not wait.
std::expected<void, platform::OsError> restart_launcher(const std::filesystem::path& executable,
                                                        std::span<const std::string> command_line);

}  // namespace tavrin::core::patch

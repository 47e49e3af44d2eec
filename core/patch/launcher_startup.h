// The self-update steps of the launcher's start-up, in two calls around the
// reading of the preferences, so that a start that ends on corrupt
// preferences has changed no record and deleted no launcher file, after
// the wait for an update helper at work beside the executable
// (wait_for_update_helper, core/selfupdate/startup_roll_back.h), whose lock
// the caller holds over step 1:
//   1. roll_back_update_at_startup, right after the single-instance lock:
//      without the health variable, rolls back a swap whose journal lies
//      beside the executable; then removes the .old and .new copies of the
//      executable and of the update helper beside it, unless a journal is
//      still there (core/selfupdate/startup_roll_back.h).
//   2. record_running_launcher, once the preferences were read, without the
//      health variable and unless step 1 restored the previous files: raises
//      the floor to the running release and removes the files it dropped;
//      once a handed-over release is confirmed this way, the staged launcher
//      generations are removed.
// When step 1 restored the previous files, the executable on disk may no
// longer be the program that runs: the caller restarts into it
// (restart_launcher) instead of going on, with the executable path it gave
// here: after a roll-back the system may name the running program by the
// copy that was set aside.
// The launcher's start-up (launcher/app/startup.h) runs these on the main
// thread, before any window or background task exists.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/patch/launcher_release.h"
#include "core/selfupdate/startup_roll_back.h"
#include "platform/os_error.h"

namespace tavrin::core::patch {

inline constexpr std::string_view update_health_variable = "TAVRIN_UPDATE_HEALTH";
inline constexpr std::string_view update_rolled_back_variable = "TAVRIN_UPDATE_ROLLED_BACK";

struct SelfUpdateStartupInput {
  std::filesystem::path data_folder;
  std::uint64_t running_release = 0;
  bool health_check = false;                        // TAVRIN_UPDATE_HEALTH is set
  std::optional<std::filesystem::path> executable;  // the running launcher's, when known
  // The wait for the install folder's lock ended with an update helper still
  // at work: its files are left alone, and nothing is recorded.
  bool helper_at_work = false;
};

// Step 1; nothing to do when the executable is unknown.
selfupdate::StartupRollBack roll_back_update_at_startup(const SelfUpdateStartupInput& input);

// Step 2; its INFO lines, in order. Does nothing under the health check or
// while a helper is at work.
std::vector<std::string> record_running_launcher(const SelfUpdateStartupInput& input);

// Starts `executable` with the arguments the update plan would carry (those
// of `command_line` without its program path and "--restarted" flags, then
// "--restarted"), without either self-update variable, and does not wait.
std::expected<void, platform::OsError> restart_launcher(const std::filesystem::path& executable,
                                                        std::span<const std::string> command_line);

}  // namespace tavrin::core::patch

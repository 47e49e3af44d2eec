// The launcher's start-up before any window exists, in its fixed order:
// the per-user folders, the single-instance lock (with the restart wait),
// the self-update hand-over variables and housekeeping, the preferences and
// services.json. run_launcher (run.h) does the logging and telemetry before
// it and the application after it.
//
// Guarantees:
// - A start-up error leaves every file as it found it: a corrupt
//   preferences.json or services.json is reported, never rewritten.
// - The lock comes before anything that reads the player's files, so a
//   second launcher for the same user stops before touching them.
// - The two self-update variables are read once and removed from the
//   process environment, so nothing this launcher starts (the game, a later
//   update helper) inherits a stale hand-shake. The health path counts only
//   when it names the update helper's marker beside this executable.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/preferences.h"
#include "core/net/service_config.h"
#include "core/patch/launcher_release.h"
#include "launcher/app/self_update_steps.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace tavrin::launcher::app {

inline constexpr std::string_view restarted_argument = "--restarted";
inline constexpr const char* update_health_variable = "TAVRIN_UPDATE_HEALTH";
inline constexpr const char* update_rolled_back_variable = "TAVRIN_UPDATE_ROLLED_BACK";
// The update helper's file, beside the launcher.
inline constexpr std::string_view update_helper_file_name = core::patch::update_helper_program_name;

// What ends start-up: the text written after "Error: " on standard error.
struct StartupError {
  std::string text;
  bool another_launcher_runs = false;  // the single-instance lock is held
};

// An error's text followed by the texts of its causes, ": " between them.
std::string describe_with_causes(const platform::Error& error);

struct UserFolders {
  std::filesystem::path config;  // preferences, accounts, services.json
  std::filesystem::path data;    // logs, game, reports, launcher state
};

// tavrin/start/config and tavrin/start/data in the user's folders, or
// "Could not locate launcher data directory".
std::expected<UserFolders, StartupError> locate_user_folders();

// True when one argument (the program path included) is exactly --restarted.
bool has_restarted_argument(std::span<const std::string> arguments);

// The self-update hand-shake of this run.
struct UpdateHandover {
  // Set: this launcher was just started by the update helper, which owns
  // the swap; write "ok" here once the window is up.
  std::optional<std::filesystem::path> health_path;
  // The release the helper rolled back from, as given.
  std::optional<std::string> rolled_back;
};

// Reads both variables and removes them from the environment.
UpdateHandover take_update_handover(const std::optional<std::filesystem::path>& executable);
// The health path kept from the variable's value: only the update helper's
// marker beside the executable (lexically, after normalising).
std::optional<std::filesystem::path> accepted_health_path(
    const std::optional<std::string>& value, const std::optional<std::filesystem::path>& executable);

// What start-up hands to the application.
struct StartupContext {
  std::shared_ptr<core::PreferencesStore> preferences_lock;
  std::filesystem::path accounts_path;
  core::Preferences preferences;
  core::ServiceConfig services;
  std::filesystem::path data_folder;
  std::optional<std::string> rollback_error;
  std::optional<std::string> rolled_back;
  std::optional<std::filesystem::path> health_path;
  std::vector<std::string> command_line;  // program path first, as given
};

struct StartupInputs {
  UserFolders folders;
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> executable;  // none when the system does not say
  UpdateHandover handover;
  platform::MonotonicClock* clock = nullptr;
  platform::Sleeper* sleeper = nullptr;
  SelfUpdateSteps self_update;
};

// From the lock to services.json. Logs its INFO lines through log_info.
std::expected<StartupContext, StartupError> prepare_launcher(const StartupInputs& inputs);

// services.json from the config folder, else beside the executable, else the
// built-in defaults; "Could not read services.json" or "Invalid services.json;
// existing configuration was preserved".
std::expected<core::ServiceConfig, StartupError> load_service_config(
    const std::filesystem::path& config_folder, const std::optional<std::filesystem::path>& executable);

}  // namespace tavrin::launcher::app

// The launcher's start-up before any window exists, in its fixed order:
// the per-user folders, the single-instance lock (with the restart wait),
// the self-update hand-over variables and housekeeping, the preferences and
// services.json. run_launcher (run.h) makes the folders private first, does
// the logging and telemetry after that and the application after the rest.
//
// Guarantees:
// - A corrupt preferences.json or services.json is reported, never
//   rewritten. The running release is recorded and the launcher files it
//   dropped are deleted only once the preferences were read, so a start that
//   ends on them leaves launcher-state.json, launcher-files.json and the
//   launcher's files as it found them; only the self-update's own clean-up
//   beside the executable (the roll-back of an unfinished swap, leftover
//   swap copies) comes before.
// - The lock comes before anything that reads the player's files, so a
//   second launcher for the same user stops before touching them. The
//   instance channel listens right after it, so a second launch reaches this
//   one however early it comes.
// - The two self-update variables are read once and removed from the
//   process environment, so nothing this launcher starts (the game, a later
//   update helper) inherits a stale hand-shake. The health path counts only
//   when it names the update helper's marker beside this executable.
// - The self-update steps are the shared library's
//   (core/patch/launcher_startup.h). When they rolled an unfinished update
//   back, the program on disk is the previous release while this process is
//   the one just rolled back: start-up records nothing, removes nothing,
//   starts the restored launcher with --restarted and ends this run.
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
#include "launcher/app/instance_channel.h"
#include "launcher/app/running_release.h"
#include "launcher/i18n/localization.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace tavrin::launcher::app {

inline constexpr std::string_view restarted_argument = "--restarted";

// What ends start-up: the English text written after "Error: " on standard
// error, and the same for the player's box, in the interface language.
struct StartupError {
  std::string text;
  i18n::LocalizedText message;
  bool another_launcher_runs = false;  // the single-instance lock is held
  // The player's language, once start-up has read the preferences; else the
  // box follows the system's.
  std::optional<core::Language> language;
};

// An error of a start-up step whose message is `id` (a literal) with the
// error's own text as its `reason`; `text` is the English form of the same.
StartupError startup_error(std::string text, std::string_view id, std::string_view reason);

// An error's text followed by the texts of its causes, ": " between them.
std::string describe_with_causes(const platform::Error& error);

struct UserFolders {
  std::filesystem::path config;  // preferences, accounts, services.json
  std::filesystem::path data;    // logs, game, reports, launcher state
  // The folders the launcher names between the user's folders and these two
  // (tavrin and tavrin/start of each), outermost first.
  std::vector<std::filesystem::path> above;
};

// tavrin/start/config and tavrin/start/data in the user's folders, or
// "Could not locate launcher data directory".
std::expected<UserFolders, StartupError> locate_user_folders();

// The config and data folders, and the folders above them that the
// launcher names, are the user's alone: created 0700 when missing, and
// closed to group and others when an earlier run left them open, which puts
// everything inside (the locks, the accounts, the report queue, the game)
// out of other users' reach, whatever its own mode. One that belongs to
// another user, who could read and change all of it, ends start-up before
// anything is written, naming the folder; it is left as it is. One of the
// user's own that cannot be closed (a file system without permissions) is a
// warning for the log, returned, and start-up goes on. Windows: the folders
// lie in the user's profile and keep its access list.
std::expected<std::vector<std::string>, StartupError> keep_user_folders_private(const UserFolders& folders);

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
  // Listening since the lock was taken; none in tests that build the
  // application without start-up.
  std::shared_ptr<InstanceChannel> instance_channel;
};

struct StartupInputs {
  UserFolders folders;
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> executable;  // none when the system does not say
  UpdateHandover handover;
  platform::MonotonicClock* clock = nullptr;
  platform::Sleeper* sleeper = nullptr;
  std::uint64_t running_release = running_launcher_release();
};

// From the lock to services.json, once the folders are private. Logs its INFO
// lines through log_info.
// Nothing (and no error) when an unfinished launcher update was rolled back
// and the restored launcher started in this one's place: the run ends.
std::expected<std::optional<StartupContext>, StartupError> prepare_launcher(const StartupInputs& inputs);

// services.json from the config folder, else beside the executable, else the
// built-in defaults; "Could not read services.json" or "Invalid services.json;
// existing configuration was preserved".
std::expected<core::ServiceConfig, StartupError> load_service_config(
    const std::filesystem::path& config_folder, const std::optional<std::filesystem::path>& executable);

}  // namespace tavrin::launcher::app

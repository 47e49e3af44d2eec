#include "launcher/app/startup.h"

#include <algorithm>

#include "core/selfupdate/swap.h"
#include "launcher/app/environment.h"
#include "launcher/services/log.h"
#include "platform/system_paths.h"
#include "platform/utf8.h"

namespace tavrin::launcher::app {

namespace fs = std::filesystem;
using services::log_info;

std::string describe_with_causes(const platform::Error& error) {
  std::string text = error.text();
  for (const platform::Error* cause = error.source(); cause != nullptr; cause = cause->source()) {
    text += ": " + cause->text();
  }
  return text;
}

std::expected<UserFolders, StartupError> locate_user_folders() {
  auto config = platform::user_config_dir();
  auto data = platform::user_data_dir();
  if (!config || !data) return std::unexpected(StartupError{"Could not locate launcher data directory"});
  return UserFolders{*config / "tavrin" / "start" / "config", *data / "tavrin" / "start" / "data"};
}

bool has_restarted_argument(std::span<const std::string> arguments) {
  return std::ranges::find(arguments, restarted_argument) != arguments.end();
}

std::optional<fs::path> accepted_health_path(const std::optional<std::string>& value,
                                             const std::optional<fs::path>& executable) {
  if (!value || value->empty() || !executable || !executable->has_parent_path()) return std::nullopt;
  const fs::path given = fs::path(*value).lexically_normal();
  const fs::path marker =
      (executable->parent_path() / core::selfupdate::health_marker_name).lexically_normal();
  if (!given.is_absolute() || given != marker) return std::nullopt;
  return marker;
}

UpdateHandover take_update_handover(const std::optional<fs::path>& executable) {
  UpdateHandover handover;
  std::optional<std::string> health = take_environment_variable(update_health_variable);
  std::optional<std::string> rolled_back = take_environment_variable(update_rolled_back_variable);
  handover.health_path = accepted_health_path(health, executable);
  if (health && !handover.health_path) {
    log_info("Ignored {}: it does not name the update marker beside the launcher", update_health_variable);
  }
  if (rolled_back && platform::is_valid_utf8(*rolled_back)) handover.rolled_back = std::move(rolled_back);
  return handover;
}

std::expected<core::ServiceConfig, StartupError> load_service_config(
    const fs::path& config_folder, const std::optional<fs::path>& executable) {
  std::vector<fs::path> candidates = {config_folder / core::service_config_file_name};
  if (executable && executable->has_parent_path()) {
    candidates.push_back(executable->parent_path() / core::service_config_file_name);
  }
  for (const fs::path& candidate : candidates) {
    auto read = core::read_service_config_file(candidate);
    if (!read) return std::unexpected(StartupError{read.error().text()});
    if (*read) return std::move(**read);
  }
  return core::ServiceConfig{};
}

namespace {

// Beside the executable: roll back a swap the update helper never finished
// (only on a normal start), then tidy the swap copies of both programs.
std::optional<std::string> tidy_self_update(const StartupInputs& inputs) {
  std::optional<std::string> rollback_error;
  if (!inputs.executable) return rollback_error;
  const fs::path& executable = *inputs.executable;
  if (!inputs.handover.health_path && executable.has_parent_path()) {
    auto rolled = core::selfupdate::roll_back_unfinished_update(executable.parent_path());
    if (!rolled) {
      rollback_error = rolled.error().text();
      log_info("Could not roll back an unfinished launcher update: {}", *rollback_error);
    } else if (*rolled) {
      log_info("Rolled back an unfinished launcher update");
    }
  }
  inputs.self_update.remove_update_leftovers(executable);
  inputs.self_update.remove_update_leftovers(executable.parent_path() / update_helper_file_name);
  return rollback_error;
}

}  // namespace

std::expected<StartupContext, StartupError> prepare_launcher(const StartupInputs& inputs) {
  const bool restarted = has_restarted_argument(inputs.arguments);
  auto store = core::acquire_preferences_store(inputs.folders.config, restarted,
                                               inputs.clock ? *inputs.clock : platform::real_clock(),
                                               inputs.sleeper ? *inputs.sleeper : platform::real_clock());
  if (!store) {
    return std::unexpected(
        StartupError{describe_with_causes(store.error()), store.error().is<core::PreferencesError::InUse>()});
  }
  auto lock = std::make_shared<core::PreferencesStore>(std::move(*store));

  StartupContext context;
  context.health_path = inputs.handover.health_path;
  context.command_line = inputs.arguments;
  context.rolled_back = inputs.handover.rolled_back;
  context.rollback_error = tidy_self_update(inputs);

  auto preferences = core::load_preferences(lock->preferences_path());
  if (!preferences) return std::unexpected(StartupError{describe_with_causes(preferences.error())});
  context.preferences = std::move(*preferences);
  context.accounts_path = inputs.folders.config / "accounts.json";
  context.data_folder = inputs.folders.data;

  if (!context.health_path) {
    if (auto recorded =
            inputs.self_update.record_running_release(context.data_folder, running_release_sequence);
        !recorded) {
      log_info("Could not record the running launcher's release: {}", recorded.error());
    }
    if (inputs.executable && inputs.executable->has_parent_path()) {
      if (auto removed = inputs.self_update.remove_dropped_launcher_files(
              context.data_folder, inputs.executable->parent_path(), running_release_sequence);
          !removed) {
        log_info("Could not remove files the running launcher release dropped: {}", removed.error());
      }
    }
  }

  auto services = load_service_config(inputs.folders.config, inputs.executable);
  if (!services) return std::unexpected(services.error());
  context.services = std::move(*services);
  context.preferences_lock = std::move(lock);
  return context;
}

}  // namespace tavrin::launcher::app

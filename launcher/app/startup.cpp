#include "launcher/app/startup.h"

#include <algorithm>

#include "core/patch/launcher_startup.h"
#include "core/selfupdate/startup_roll_back.h"
#include "core/selfupdate/swap.h"
#include "launcher/i18n/error_messages.h"
#include "launcher/services/log.h"
#include "platform/environment.h"
#include "platform/owner_only.h"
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

StartupError startup_error(std::string text, std::string_view id, std::string_view reason) {
  return StartupError{std::move(text), i18n::LocalizedText(id).with_str_arg("reason", reason)};
}

namespace {

// An error the messages know (the preferences' own): its message, and its
// English text with its causes.
StartupError described(const platform::Error& error) {
  return StartupError{describe_with_causes(error), i18n::describe_error(error)};
}

}  // namespace

std::expected<UserFolders, StartupError> locate_user_folders() {
  auto config = platform::user_config_dir();
  auto data = platform::user_data_dir();
  if (!config || !data) {
    return std::unexpected(StartupError{"Could not locate launcher data directory",
                                        i18n::LocalizedText("error-startup-no-data-folder")});
  }
  return UserFolders{
      *config / "tavrin" / "start" / "config",
      *data / "tavrin" / "start" / "data",
      {*config / "tavrin", *config / "tavrin" / "start", *data / "tavrin", *data / "tavrin" / "start"}};
}

bool has_restarted_argument(std::span<const std::string> arguments) {
  return std::ranges::find(arguments, restarted_argument) != arguments.end();
}

std::optional<fs::path> accepted_health_path(const std::optional<std::string>& value,
                                             const std::optional<fs::path>& executable) {
  if (!value || value->empty() || !executable || !executable->has_parent_path()) return std::nullopt;
  const fs::path given = platform::path_from_utf8(*value).lexically_normal();
  const fs::path marker =
      (executable->parent_path() / core::selfupdate::health_marker_name).lexically_normal();
  if (!given.is_absolute() || given != marker) return std::nullopt;
  return marker;
}

namespace {

std::optional<std::string> take_environment_variable(std::string_view name) {
  std::optional<std::string> value = platform::environment_variable(name);
  platform::remove_environment_variable(name);
  return value;
}

}  // namespace

UpdateHandover take_update_handover(const std::optional<fs::path>& executable) {
  UpdateHandover handover;
  const std::string_view health_variable = core::patch::update_health_variable;
  std::optional<std::string> health = take_environment_variable(health_variable);
  std::optional<std::string> rolled_back =
      take_environment_variable(core::patch::update_rolled_back_variable);
  handover.health_path = accepted_health_path(health, executable);
  if (health && !handover.health_path) {
    log_info("Ignored {}: it does not name the update marker beside the launcher", health_variable);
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
    if (!read) {
      return std::unexpected(StartupError{
          read.error().text(), i18n::LocalizedText(read.error().is<core::ServiceConfigError::Unreadable>()
                                                       ? "error-startup-services-unreadable"
                                                       : "error-startup-services-invalid")});
    }
    if (*read) return std::move(**read);
  }
  return core::ServiceConfig{};
}

std::expected<std::vector<std::string>, StartupError> keep_user_folders_private(const UserFolders& folders) {
  std::vector<fs::path> in_order = folders.above;
  in_order.push_back(folders.config);
  in_order.push_back(folders.data);
  // All are looked at before any is made or changed: another user's folder
  // keeps its mode, and nothing is created beside it.
  for (const fs::path& folder : in_order) {
    if (auto own = platform::belongs_to_this_user(folder); own && !*own) {
      const std::string name = platform::path_to_utf8(folder);
      return std::unexpected(
          StartupError{"The folder " + name + " belongs to another user",
                       i18n::LocalizedText("error-startup-foreign-folder").with_str_arg("path", name)});
    }
  }
  std::vector<std::string> warnings;
  for (const fs::path& folder : in_order) {
    if (auto kept = platform::make_private_folder(folder); !kept) {
      warnings.push_back("Could not keep " + platform::path_to_utf8(folder) +
                         " to this user: " + kept.error().text());
    }
  }
  return warnings;
}

std::expected<std::optional<StartupContext>, StartupError> prepare_launcher(const StartupInputs& inputs) {
  const bool restarted = has_restarted_argument(inputs.arguments);
  platform::MonotonicClock& clock = inputs.clock ? *inputs.clock : platform::real_clock();
  platform::Sleeper& sleeper = inputs.sleeper ? *inputs.sleeper : platform::real_clock();
  // The update helper's lock before the preferences lock: a launcher the
  // player starts during a swap waits without holding the preferences, so
  // the one the helper starts under the health check takes them, confirms
  // its health and lets the helper commit; this one then finds the
  // preferences held and hands over to it. Held the other way round, it
  // would keep the new launcher out until its health check failed and the
  // helper rolled the update back. Held until the roll-back is done.
  std::optional<core::selfupdate::StartupSwapLock> swap_lock;
  if (inputs.executable) {
    swap_lock = core::selfupdate::wait_for_update_helper(
        *inputs.executable, inputs.handover.health_path.has_value(), clock, sleeper,
        [](const std::string& line) { log_info("{}", line); });
  }
  auto store = core::acquire_preferences_store(inputs.folders.config, restarted, clock, sleeper);
  if (!store) {
    StartupError error = described(store.error());
    error.another_launcher_runs = store.error().is<core::PreferencesError::InUse>();
    return std::unexpected(std::move(error));
  }
  auto lock = std::make_shared<core::PreferencesStore>(std::move(*store));
  auto channel = std::make_shared<InstanceChannel>(inputs.folders.config);

  // The executable as located before the roll-back, which may rename it away.
  const std::optional<fs::path>& executable = inputs.executable;
  const core::patch::SelfUpdateStartupInput self_update_input{
      .data_folder = inputs.folders.data,
      .running_release = inputs.running_release,
      .health_check = inputs.handover.health_path.has_value(),
      .executable = executable,
      .helper_at_work = swap_lock && swap_lock->helper_at_work};
  auto self_update = core::patch::roll_back_update_at_startup(self_update_input);
  for (const std::string& line : self_update.log) log_info("{}", line);
  if (self_update.restored_previous) {
    // This process is the release that was just rolled back; the restored
    // one takes over (it waits for the lock this run lets go of).
    if (auto started = core::patch::restart_launcher(*executable, inputs.arguments); !started) {
      return std::unexpected(startup_error("Could not start the restored launcher: " + started.error().text(),
                                           "error-startup-restore", started.error().text()));
    }
    log_info("Started the restored launcher");
    return std::nullopt;
  }

  StartupContext context;
  context.health_path = inputs.handover.health_path;
  context.command_line = inputs.arguments;
  context.rolled_back = inputs.handover.rolled_back;
  context.rollback_error = std::move(self_update.rollback_failure);

  // Read before the running release is recorded: a start that ends here
  // leaves launcher-state.json and the launcher's files as they were.
  auto preferences = core::load_preferences(lock->preferences_path());
  if (!preferences) return std::unexpected(described(preferences.error()));
  context.preferences = std::move(*preferences);
  context.accounts_path = inputs.folders.config / "accounts.json";
  context.data_folder = inputs.folders.data;
  for (const std::string& line : core::patch::record_running_launcher(self_update_input))
    log_info("{}", line);

  auto services = load_service_config(inputs.folders.config, inputs.executable);
  if (!services) {
    StartupError error = std::move(services.error());
    error.language = context.preferences.language;
    return std::unexpected(std::move(error));
  }
  context.services = std::move(*services);
  context.preferences_lock = std::move(lock);
  context.instance_channel = std::move(channel);
  return context;
}

}  // namespace tavrin::launcher::app

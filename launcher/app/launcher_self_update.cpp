#include "launcher/app/launcher_self_update.h"

#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

#include "core/patch/launcher_startup.h"
#include "launcher/services/launcher_update.h"
#include "launcher/services/log.h"
#include "launcher/ui/background.h"
#include "platform/system_paths.h"

namespace tavrin::launcher::app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

SelfUpdateStart run_self_update_start_steps(std::span<const std::string> command_line,
                                            const fs::path& data_folder) {
  SelfUpdateStart start;
  if (auto marker = variable(core::patch::update_health_variable)) start.health_marker = fs::path(*marker);
  start.rolled_back_sequence = variable(core::patch::update_rolled_back_variable);

  auto steps = core::patch::run_self_update_startup({.data_folder = data_folder,
                                                     .running_release = running_launcher_release,
                                                     .health_check = start.health_marker.has_value()});
  for (const auto& line : steps.log) services::log_info("{}", line);
  start.rollback_failure = std::move(steps.rollback_failure);
  if (steps.restored_previous) {
    auto executable = platform::current_exe();
    if (executable && core::patch::restart_launcher(*executable, command_line)) start.exit_now = true;
  }
  return start;
}

std::optional<i18n::LocalizedText> rolled_back_message(const SelfUpdateStart& start) {
  if (!start.rolled_back_sequence) return std::nullopt;
  return i18n::LocalizedText("update-rolled-back").with_str_arg("sequence", *start.rolled_back_sequence);
}

std::unique_ptr<ui::LauncherUpdateModel> make_launcher_update_model(
    const std::optional<core::ReleaseFeed>& feed, const fs::path& data_folder,
    std::vector<std::string> command_line, const SelfUpdateStart& start, QObject* parent) {
  std::optional<services::LauncherUpdateOperations> operations;
  if (feed) {
    auto updater = std::make_shared<const core::patch::LauncherUpdater>(core::patch::new_launcher_updater(
        data_folder, *feed, running_launcher_release, std::move(command_line)));
    operations = services::launcher_update_operations(std::move(updater));
  }
  return std::make_unique<ui::LauncherUpdateModel>(std::move(operations), start.rollback_failure, parent);
}

void confirm_update_health(QObject* owner, const fs::path& marker, std::chrono::milliseconds delay) {
  QTimer::singleShot(delay, owner, [owner, marker] {
    ui::run_in_background(
        owner,
        [marker]() -> std::string {
          std::ofstream out(marker, std::ios::binary | std::ios::trunc);
          out << "ok";
          out.close();
          if (!out) return "could not write " + marker.string();
          return {};
        },
        [](const std::string& error) {
          if (!error.empty())
            services::log_info("Could not confirm the launcher update to its helper: {}", error);
        });
  });
}

void arm_exit_deadline(std::chrono::milliseconds deadline) {
  std::thread([deadline] {
    std::this_thread::sleep_for(deadline);
    std::_Exit(0);
  }).detach();
}

}  // namespace tavrin::launcher::app

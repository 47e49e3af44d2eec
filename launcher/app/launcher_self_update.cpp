#include "launcher/app/launcher_self_update.h"

#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

#include "launcher/app/running_release.h"
#include "launcher/services/launcher_update.h"
#include "launcher/services/log.h"
#include "launcher/ui/background.h"

namespace tavrin::launcher::app {

namespace fs = std::filesystem;

std::optional<i18n::LocalizedText> rolled_back_message(const std::optional<std::string>& rolled_back) {
  if (!rolled_back) return std::nullopt;
  return i18n::LocalizedText("update-rolled-back").with_str_arg("sequence", *rolled_back);
}

std::unique_ptr<ui::LauncherUpdateModel> make_launcher_update_model(
    const std::optional<core::ReleaseFeed>& feed, const fs::path& data_folder,
    std::vector<std::string> command_line, std::optional<std::string> rollback_failure, QObject* parent) {
  std::optional<services::LauncherUpdateOperations> operations;
  if (feed) {
    auto updater = std::make_shared<const core::patch::LauncherUpdater>(core::patch::new_launcher_updater(
        data_folder, *feed, running_launcher_release(), std::move(command_line)));
    operations = services::launcher_update_operations(std::move(updater));
  }
  return std::make_unique<ui::LauncherUpdateModel>(std::move(operations), std::move(rollback_failure),
                                                   parent);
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

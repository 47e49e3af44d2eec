/*
 * Builds the launcher's update model and roll-back notice, confirms a healthy start through a
 * marker file, and bounds how long shutdown may take. The marker has two writers, a timer and the
 * quit path, and the one that first flips confirmed_ does the write. That flag is a plain bool, so
 * both must run on the object's own thread.
 */
#include "launcher/app/launcher_self_update.h"

#include <QTimer>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <thread>
#include <utility>

#include "launcher/app/running_release.h"
#include "launcher/services/launcher_update.h"
#include "launcher/services/log.h"
#include "launcher/ui/kit/background.h"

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
  // Without a feed, operations stays empty and the model is still created.
  if (feed) {
    auto updater = std::make_shared<const core::patch::LauncherUpdater>(core::patch::new_launcher_updater(
        data_folder, *feed, running_launcher_release(), std::move(command_line)));
    operations = services::launcher_update_operations(std::move(updater));
  }
  return std::make_unique<ui::LauncherUpdateModel>(std::move(operations), std::move(rollback_failure),
                                                   parent);
}

namespace {

std::expected<void, std::string> write_health_marker(const fs::path& marker) {
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  out << "ok";
  // Closing flushes the buffer, so the one check below catches a failed open, write or flush.
  out.close();
  if (!out) return std::unexpected("could not write " + marker.string());
  return {};
}

void log_unconfirmed(const std::expected<void, std::string>& written) {
  if (!written)
    services::log_info("Could not confirm the launcher update to its helper: {}", written.error());
}

}  // namespace

HealthConfirmation::HealthConfirmation(fs::path marker, std::chrono::milliseconds delay)
    : marker_(std::move(marker)) {
  // Passing this as context drops the callback if the object is destroyed first.
  QTimer::singleShot(delay, this, [this] {
    // Set before the write starts, so a failed write is not retried.
    if (std::exchange(confirmed_, true)) return;
    ui::run_in_background(
        this, [marker = marker_] { return write_health_marker(marker); }, log_unconfirmed);
  });
}

// Once the helper saw the marker it deletes it: writing it again here would
// leave a stale one beside the launcher.
void HealthConfirmation::confirm_before_quit() {
  if (std::exchange(confirmed_, true)) return;
  // Written synchronously, as the process may end before a background task runs.
  log_unconfirmed(write_health_marker(marker_));
}

void arm_exit_deadline(std::chrono::milliseconds deadline) {
  std::thread([deadline] {
    std::this_thread::sleep_for(deadline);
    // Skips static destructors and atexit handlers, which could themselves hang.
    std::_Exit(0);
  }).detach();
}

}  // namespace tavrin::launcher::app

/*
 * Connects a LauncherUpdateFlow to Qt. The constructor hands the flow a set of callbacks for
 * running work, reaching the GUI thread, reading current state and announcing changes, and a
 * one-second timer passes it the time once start() has run. Button ids become calls on the flow,
 * and its answers come back as signals or through on_message. The auto-update flag and the game
 * panel are read at the moment the flow asks, so new values need no push.
 */
#include "launcher/ui/self_update/launcher_update_model.h"

#include <utility>

#include "launcher/services/log.h"
#include "launcher/ui/kit/background.h"
#include "platform/system_paths.h"

namespace tavrin::launcher::ui {

LauncherUpdateModel::LauncherUpdateModel(std::optional<services::LauncherUpdateOperations> operations,
                                         const std::optional<std::string>& rollback_failure, QObject* parent)
    : QObject(parent) {
  services::LauncherUpdateHost host{
      // A download of the launcher lasts as long as a game's: never where
      // the short work of the screens waits.
      .run_in_background =
          [this](std::function<void()> work) { run_long_in_background(this, std::move(work), [] {}); },
      .post_to_gui =
          [this](std::function<void()> work) {
            // Queued even when called on the GUI thread, so the work runs from the event loop and
            // not inside the caller. With this object as context, Qt drops work still queued when
            // the model is destroyed.
            QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
          },
      .auto_update = [this] { return auto_update_; },
      .games_running = [this] { return games_running(); },
      .game_run_busy = [this] { return game_run_busy(); },
      .set_panel_applying = [this](bool on) { emit panelApplyingChanged(on); },
      .install_folder = []() -> std::optional<std::filesystem::path> {
        auto executable = platform::current_exe();
        if (!executable || !executable->has_parent_path()) return std::nullopt;
        return executable->parent_path();
      },
      .show_message =
          [this](i18n::LocalizedText text) {
            if (on_message) on_message(std::move(text));
          },
      .log_info = [](std::string line) { services::log_info("{}", line); },
      .quit = [this] { emit quitRequested(); },
      .changed = [this] { emit changed(); },
  };
  flow_ = services::LauncherUpdateFlow::create(std::move(operations), std::move(host), rollback_failure,
                                               platform::real_clock().steady_now());
  tick_.setInterval(1000);
  // The tick only reports the time and the flow decides what is due, so one second is the
  // resolution and not the interval between checks.
  connect(&tick_, &QTimer::timeout, this, [this] { flow_->tick(platform::real_clock().steady_now()); });
}

LauncherUpdateModel::~LauncherUpdateModel() = default;

void LauncherUpdateModel::start() {
  flow_->check_launcher_update();
  tick_.start();
}

// An id that matches none of the three does nothing.
void LauncherUpdateModel::press(const QString& button) {
  if (button == QLatin1String("update-check")) flow_->check_launcher_update();
  if (button == QLatin1String("update-download")) flow_->download_launcher_update(true);
  if (button == QLatin1String("update-restart")) flow_->apply_launcher_update();
}

void LauncherUpdateModel::checkForUpdates() { flow_->check_launcher_update(); }

void LauncherUpdateModel::read_game_panel(std::function<bool()> games_running,
                                          std::function<bool()> game_run_busy) {
  // Until this is called both readers are empty, and games_running() and game_run_busy() answer
  // false.
  games_running_ = std::move(games_running);
  game_run_busy_ = std::move(game_run_busy);
  emit changed();
}

void LauncherUpdateModel::setAutoUpdate(bool on) { auto_update_ = on; }

}  // namespace tavrin::launcher::ui

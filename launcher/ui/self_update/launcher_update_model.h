// The launcher's own update for the screens: the program derives the home
// screen's update notice and the Settings window's update row from its
// status (launcher/app/app_links.h) and calls the invokables; it feeds in
// what the game panel and the preferences say.
//
// The state machine is LauncherUpdateFlow (launcher/services); this model runs
// its operations on the background pool, brings results back to the GUI
// thread and checks every 300 s.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/services/launcher_update.h"
#include "platform/clock.h"

namespace tavrin::launcher::ui {

class LauncherUpdateModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The launcher creates its one LauncherUpdateModel")

 public:
  // `operations` empty: no launcher feed is configured.
  LauncherUpdateModel(std::optional<services::LauncherUpdateOperations> operations,
                      const std::optional<std::string>& rollback_failure, QObject* parent = nullptr);
  ~LauncherUpdateModel() override;

  const services::LauncherUpdateStatus& status() const { return flow_->status(); }
  const i18n::LocalizedText& notice() const { return flow_->notice(); }
  bool configured() const { return flow_->configured(); }
  bool restart_waiting() const { return flow_->restart_waiting(); }
  bool games_running() const { return games_running_ && games_running_(); }
  bool game_run_busy() const { return game_run_busy_ && game_run_busy_(); }
  // Downloads the offered release; applies it when ready if `apply_when_ready`.
  void download(bool apply_when_ready) { flow_->download_launcher_update(apply_when_ready); }

  // The buttons: "update-check", "update-download" (then applies at once)
  // and "update-restart".
  Q_INVOKABLE void press(const QString& button);
  Q_INVOKABLE void checkForUpdates();

  // Fed by the program. The game panel is read as it is at each step, so a
  // restart that waits for a game run goes ahead as soon as the run ends.
  void read_game_panel(std::function<bool()> games_running, std::function<bool()> game_run_busy);
  void setAutoUpdate(bool on);
  // Starts the periodic check (every 300 s) after a first check now.
  void start();
  // Receives what the flow has to say, for the message bar.
  std::function<void(i18n::LocalizedText)> on_message;

 signals:
  void changed();
  // The hand-over succeeded: the program quits (within its hard deadline).
  void quitRequested();
  // The game panel must count as busy while this is true.
  void panelApplyingChanged(bool applying);

 private:
  std::shared_ptr<services::LauncherUpdateFlow> flow_;
  QTimer tick_;
  std::function<bool()> games_running_;
  std::function<bool()> game_run_busy_;
  bool auto_update_ = false;
};

}  // namespace tavrin::launcher::ui

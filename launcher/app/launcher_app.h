// The application once start-up is done: what runs first inside the event
// loop (fonts, theme, the command channel, the tray, the main window and the
// models that live for the whole run), then the launcher's life until Quit.
//
// Guarantees:
// - build() fails only when the fonts are refused or the main window cannot
//   be created; the program then ends with status 1.
// - The tray is optional: without one, closing the last window quits.
// - The health marker of a self-update is written 3 s after the window
//   opened, off the GUI thread; a failure is logged and never retried.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "launcher/app/instance_channel.h"
#include "launcher/app/main_window.h"
#include "launcher/app/startup.h"
#include "launcher/ui/app_command_pump.h"
#include "launcher/ui/game_panel_model.h"
#include "launcher/ui/launcher_model.h"
#include "launcher/ui/tray_menu.h"
#include "launcher/ui/ui_actions.h"

class QMenu;
class QSystemTrayIcon;

namespace tavrin::launcher::app {

inline constexpr std::chrono::seconds health_confirmation_delay{3};

struct AppOptions {
  std::chrono::milliseconds health_delay = health_confirmation_delay;
  bool tray = true;  // tests run without one
  // Ends the event loop; tests watch it instead.
  std::function<void()> quit = [] { QCoreApplication::quit(); };
};

// Writes "ok" to `path` after `delay` (timer on the GUI thread, the write on
// the background pool); logs a failed write.
void confirm_update_health(QObject* owner, std::filesystem::path path, std::chrono::milliseconds delay);

class LauncherApp : public QObject {
  Q_OBJECT

 public:
  LauncherApp(StartupContext context, AppOptions options = {});
  ~LauncherApp() override;

  // The first callback inside the event loop. The error is the reason the
  // launcher cannot run (the caller quits with status 1).
  std::expected<void, std::string> build();

  // Brings the main window to the front, or opens it again when it was closed.
  void open_launcher_window();

  ui::AppCommandSender commands() const { return pump_->sender(); }
  MainWindow* main_window() const { return window_.get(); }
  ui::LauncherModel& launcher() { return *launcher_; }
  ui::GamePanelModel& panel() { return *panel_; }
  ui::UiActions& actions() { return *actions_; }

  // Rebuilds the tray menu when the snapshot differs from the last one.
  void refresh_tray(const ui::MenuSnapshot& snapshot);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void create_tray();

  StartupContext context_;
  AppOptions options_;
  std::unique_ptr<ui::UiActions> actions_;
  std::unique_ptr<ui::GamePanelModel> panel_;
  std::unique_ptr<ui::LauncherModel> launcher_;
  std::unique_ptr<ui::AppCommandPump> pump_;
  std::unique_ptr<QMenu> tray_menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  ui::TraySnapshot tray_snapshot_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<InstanceChannel> instance_channel_;
};

}  // namespace tavrin::launcher::app

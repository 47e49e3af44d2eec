// The application once start-up is done: what runs first inside the event
// loop (fonts, theme, the command channel, the tray, the main window and the
// models that live for the whole run), then the launcher's life until Quit.
//
// Guarantees:
// - build() fails only when the fonts are refused or the main window cannot
//   be created; the program then ends with status 1.
// - The tray is optional: without one, closing the last window quits.
// - The health marker of a self-update is written 3 s after the window
//   opened, off the GUI thread, or at the latest when a launcher whose window
//   opened quits through its quit path; a failure is logged.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/app/launcher_self_update.h"
#include "launcher/app/main_window.h"
#include "launcher/app/startup.h"
#include "launcher/ui/game_panel/game_panel_model.h"
#include "launcher/ui/home/launcher_model.h"
#include "launcher/ui/home/service_token_slots.h"
#include "launcher/ui/home/tray_menu.h"
#include "launcher/ui/self_update/launcher_update_model.h"
#include "launcher/ui/shell/app_command_pump.h"
#include "launcher/ui/shell/ui_actions.h"
#include "platform/credential_store.h"

class QMenu;
class QSystemTrayIcon;
class QQmlApplicationEngine;

namespace tavrin::launcher::ui {
class HomeController;
}

namespace tavrin::launcher::app {

class PanelLink;
class UpdateLink;
class HomeReportHost;
class SettingsWindowHost;
class BugReports;

struct AppOptions {
  std::chrono::milliseconds health_delay = health_confirmation_delay;
  bool tray = true;  // tests run without one
  // Ends the event loop; tests watch it instead.
  std::function<void()> quit = [] { QCoreApplication::quit(); };
  // Where refresh tokens are kept; the system's store when empty.
  std::shared_ptr<platform::LazyCredentialStore> credentials;
  // The game executable's launch; the real one when empty (tests may wrap it).
  std::function<void(ui::GamePanelOptions&)> adjust_panel;
  // The look at the disk whether the game folder exists under the data
  // folder, run off the GUI thread; the real one when empty (tests count them).
  std::function<bool(const std::filesystem::path& data_folder)> look_at_game_folder;
};

class LauncherApp : public QObject {
  Q_OBJECT

 public:
  LauncherApp(StartupContext context, AppOptions options = {});
  ~LauncherApp() override;

  // The first callback inside the event loop. The error is the reason the
  // launcher cannot run (the caller quits with status 1).
  std::expected<void, StartupError> build();

  // Brings the main window to the front, or opens it again when it was closed.
  void open_launcher_window();

  // When the quit's waiting ends: quit_session_wait after Quit began (or
  // from now, when the loop ended some other way). Work of the background
  // pools still running then is left behind.
  std::chrono::steady_clock::time_point quit_deadline() const;
  // preferences.lock, held for the run; the run's end keeps it until the
  // threads that outlive the views have ended.
  std::shared_ptr<core::PreferencesStore> preferences_lock() const { return context_.preferences_lock; }
  // A second launch from now on finds nobody to show its window.
  void close_instance_channel() { context_.instance_channel.reset(); }

  ui::AppCommandSender commands() const { return pump_->sender(); }
  MainWindow* main_window() const { return window_.get(); }
  ui::LauncherModel& launcher() { return *launcher_; }
  ui::GamePanelModel& panel() { return *panel_; }
  ui::UiActions& actions() { return *actions_; }
  ui::HomeController& home() { return *home_; }
  ui::LauncherUpdateModel& launcher_update() { return *update_; }
  SettingsWindowHost& settings() { return *settings_; }
  BugReports* bug_reports() { return reports_.get(); }
  QQmlApplicationEngine& windows_engine() { return *windows_engine_; }
  // The notification-area icon and its menu; null without a tray.
  QSystemTrayIcon* tray_icon() const { return tray_.get(); }
  QMenu* tray_menu() const { return tray_menu_.get(); }

  // Rebuilds the tray menu when the snapshot differs from the last one; an
  // open menu changes in place, or is rebuilt once it closed.
  void refresh_tray(const ui::MenuSnapshot& snapshot);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void create_tray();
  void rebuild_tray_menu();
  void create_services();
  // The home screen's view of the game panel, and the settings' update row:
  // redrawn only when what they show of the panel changed (a progress report
  // changes only the panel's own footer).
  void show_game_panel();
  // The header's launcher-update notice, when it changed.
  void show_launcher_update();
  // After a change of the home screen: the launcher update's automatic
  // download, the settings window and the report window follow it.
  void follow_home();
  void refresh_settings();
  // Whether the game folder exists, looked up off the GUI thread when a stage
  // of a run ends and when a menu opens (the tray's or the right-click menu).
  void check_game_folder();
  void run_menu_action(ui::MenuAction action);
  void show_message(i18n::LocalizedText text);
  void choose_account(const ui::AccountCommand& command);
  void shut_down(std::function<void()> done);

  StartupContext context_;
  AppOptions options_;
  std::unique_ptr<ui::UiActions> actions_;
  std::unique_ptr<QQmlApplicationEngine> windows_engine_;
  std::unique_ptr<ui::GamePanelModel> panel_;
  std::unique_ptr<ui::LauncherModel> launcher_;
  std::unique_ptr<ui::LauncherUpdateModel> update_;
  std::unique_ptr<PanelLink> panel_link_;
  std::unique_ptr<UpdateLink> update_link_;
  std::unique_ptr<ui::ServiceTokenSlots> tokens_;
  std::unique_ptr<HomeReportHost> report_host_;
  std::unique_ptr<BugReports> reports_;
  std::unique_ptr<SettingsWindowHost> settings_;
  std::unique_ptr<ui::HomeController> home_;
  bool game_release_configured_ = false;
  bool folder_check_running_ = false;
  bool folder_check_again_ = false;
  bool hand_over_done_ = false;
  std::optional<std::chrono::steady_clock::time_point> quit_began_;
  std::unique_ptr<HealthConfirmation> health_;  // once the window opened, under a health check
  std::unique_ptr<ui::AppCommandPump> pump_;
  std::unique_ptr<QMenu> tray_menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  ui::TraySnapshot tray_snapshot_;
  std::vector<ui::MenuRow> tray_rows_;
  bool tray_rebuild_pending_ = false;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace tavrin::launcher::app

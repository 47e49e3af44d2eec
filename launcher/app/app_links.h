// How the program joins its long-lived models: the home screen's ports over
// the real game panel, the launcher's own update and the report window, and
// the settings window the home screen opens. Everything here runs on the GUI
// thread; blocking work goes to the background pool.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/accounts.h"
#include "core/install/installation.h"
#include "launcher/ui/game_panel/game_panel_model.h"
#include "launcher/ui/home/home_behaviour.h"
#include "launcher/ui/home/home_ports.h"
#include "launcher/ui/home/launcher_state.h"
#include "launcher/ui/report/report_host.h"
#include "launcher/ui/self_update/launcher_update_model.h"
#include "launcher/ui/settings/settings_model.h"

class QQmlEngine;

namespace tavrin::launcher::app {

// What the home screen pushes, as the panel takes it; `link` refreshes and
// stores the signed-in account's tokens for the game's broker.
ui::SessionPush panel_session_push(ui::HomeSessionPush push, std::shared_ptr<core::game::AccountLink> link);
// The launcher update's state as the home screen reads it.
ui::LauncherUpdateState home_update_state(const services::LauncherUpdateStatus& status);
// The header's view of the launcher update: nothing while Idle or Checking,
// the message itself while Blocked.
ui::LauncherUpdateView header_update_view(const services::LauncherUpdateStatus& status);
// The settings window's update row input.
ui::LauncherUpdateInput settings_update_input(const services::LauncherUpdateStatus& status, bool configured,
                                              const i18n::LocalizedText& notice, bool games_running,
                                              bool game_run_busy);
// The game part of the home screen's view state, from the panel.
ui::GamePanelView home_game_view(const ui::GamePanel& panel, bool game_release_configured);

class PanelLink final : public ui::GamePanelPort {
 public:
  PanelLink(ui::GamePanelModel& model, std::optional<core::install::Installation> installation,
            std::filesystem::path adapters_cache, std::shared_ptr<core::auth::RefreshCoordinator> refreshes);

  std::vector<std::string> instance_accounts() const override;
  bool busy() const override { return model_.panel().run_busy(); }
  std::optional<std::string> installed_version() const override { return model_.panel().installed_version(); }
  core::game::GameSessions game_sessions() const override { return model_.panel().game_sessions(); }
  void apply_session_context(ui::HomeSessionPush push) override;
  void press_main_button() override { model_.pressMainButton(); }
  void check_for_game_updates() override { model_.checkForGameUpdates(); }
  void repair_game() override { model_.repairGame(); }
  void choose_game_graphics_api(core::GraphicsApi api) override { model_.use_graphics_api(api); }
  bool start_adapter_listing(
      std::function<void(std::expected<std::vector<core::Adapter>, std::string>)> done) override;

 private:
  ui::GamePanelModel& model_;
  std::optional<core::install::Installation> installation_;
  std::filesystem::path adapters_cache_;
  std::shared_ptr<core::auth::RefreshCoordinator> refreshes_;
};

class UpdateLink final : public ui::LauncherUpdatePort {
 public:
  explicit UpdateLink(ui::LauncherUpdateModel& model) : model_(model) {}
  ui::LauncherUpdateState state() const override { return home_update_state(model_.status()); }
  bool restart_waiting() const override { return model_.restart_waiting(); }
  void check_launcher_update() override { model_.checkForUpdates(); }
  void download_launcher_update(bool requested) override { model_.download(requested); }
  void apply_launcher_update() override { model_.press(QStringLiteral("update-restart")); }

 private:
  ui::LauncherUpdateModel& model_;
};

// The report window's host: the home screen's account and the uploader.
class HomeReportHost final : public ui::ReportHost {
 public:
  HomeReportHost(QObject* owner, const ui::GamePanel& panel) : owner_(owner), panel_(panel) {}
  // Set once both exist.
  void attach(ui::HomeBehaviour* home, std::shared_ptr<bugreport::UploaderHandle> uploader) {
    home_ = home;
    uploader_ = std::move(uploader);
  }

  ui::ReportSignInState report_sign_in_state() const override;
  void start_browser_sign_in() override;
  std::shared_ptr<bugreport::UploaderHandle> report_uploader() const override { return uploader_; }
  ui::ReportSendContext report_send_context() const override;
  void obtain_report_token(std::function<void(ui::ReportTokenResult)> done) override;

 private:
  QObject* owner_;
  const ui::GamePanel& panel_;
  ui::HomeBehaviour* home_ = nullptr;
  std::shared_ptr<bugreport::UploaderHandle> uploader_;
};

// The settings window: one at a time, its model fed from the home screen. A
// closed window goes; the next one opens anew at its size, centred.
class SettingsWindowHost {
 public:
  SettingsWindowHost(QQmlEngine& engine, ui::SettingsActions actions);
  ~SettingsWindowHost();

  bool activate();
  std::expected<void, std::string> open();
  void reset_scroll();
  void scroll_to_graphics();
  void set_state(ui::SettingsState state) { model_->set_state(std::move(state)); }
  void refresh() { model_->refresh(); }
  QQuickWindow* window() const { return window_; }
  ui::SettingsModel& model() { return *model_; }

 private:
  QQmlEngine& engine_;
  std::unique_ptr<ui::SettingsModel> model_;
  QPointer<QQuickWindow> window_;
};

}  // namespace tavrin::launcher::app

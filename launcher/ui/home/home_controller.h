// The home screen's behaviour on Qt: owns the HomeBehaviour with its Qt
// ports (the background pool, the desktop services, the device sign-in and
// patch-notes windows) and offers its operations as invokables. The
// LauncherModel holds one and forwards to it; `changed` says the state
// (home()->state) moved and the views should read it again.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "launcher/ui/home/home_behaviour.h"
#include "launcher/ui/home/home_qt_ports.h"
#include "launcher/ui/shell/app_command.h"
#include "launcher/ui/shell/game_panel_event.h"

class QQmlEngine;

namespace tavrin::launcher::ui {

class HomeController : public QObject {
  Q_OBJECT

 public:
  // The references outlive the controller. `windows_engine` makes the
  // secondary windows.
  HomeController(HomeSetup setup, QQmlEngine& windows_engine, GamePanelPort& panel,
                 LauncherUpdatePort& launcher_update, TokenSlots& tokens, QObject* parent = nullptr);
  ~HomeController() override;

  HomeBehaviour& home() { return *home_; }
  QmlHomeWindows& windows() { return *windows_; }

  // Start-up: the first push, the saved accounts, the feeds.
  Q_INVOKABLE void start() { home_->start(); }

  Q_INVOKABLE void startBrowserSignIn() { home_->sign_in.start_browser_sign_in(); }
  Q_INVOKABLE void startCodeSignIn() { home_->sign_in.start_code_sign_in(); }
  Q_INVOKABLE void cancelSignIn() { home_->sign_in.cancel_sign_in(); }
  Q_INVOKABLE void signOut() { home_->sign_in.sign_out_active_account(); }
  // A saved account's row of the accounts menu.
  Q_INVOKABLE void switchAccount(const QString& subject);
  Q_INVOKABLE void runMenuAction(int action);
  Q_INVOKABLE void addAccount() { home_->menu.choose_account({AccountCommand::Add{}}); }
  Q_INVOKABLE void copyAccountId() { home_->menu.copy_account_id(); }

  Q_INVOKABLE void refreshFeeds() { home_->feeds.refresh_feeds(); }
  Q_INVOKABLE void selectWorld(const QString& id) { home_->feeds.select_world(id.toStdString()); }
  Q_INVOKABLE void fetchPatchNotes() { home_->feeds.fetch_patch_notes(); }

  Q_INVOKABLE void openSettings(bool from_graphics) { home_->settings.open_settings_window(from_graphics); }

  // The game panel's events and the tray's account commands.
  void on_game_panel_event(const GamePanelEvent& event) { home_->session.on_game_panel_event(event); }
  void choose_account(AccountCommand command) { home_->menu.choose_account(std::move(command)); }

 signals:
  void changed();

 private:
  SystemDesktop desktop_;
  PoolTaskRunner runner_{this};
  std::unique_ptr<QmlHomeWindows> windows_;
  std::unique_ptr<HomeBehaviour> home_;
};

}  // namespace tavrin::launcher::ui

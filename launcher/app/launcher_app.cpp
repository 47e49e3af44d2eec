#include "launcher/app/launcher_app.h"

#include <QApplication>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

#include "core/auth/auth_client.h"
#include "core/install/signed_root.h"
#include "core/net/release_http.h"
#include "launcher/app/app_links.h"
#include "launcher/app/bug_report_start.h"
#include "launcher/app/tray_menu_widget.h"
#include "launcher/i18n/error_messages.h"
#include "launcher/i18n/localization.h"
#include "launcher/i18n/system_language.h"
#include "launcher/services/build_info.h"
#include "launcher/services/log.h"
#include "launcher/services/output_relay.h"
#include "launcher/services/product_events.h"
#include "launcher/ui/home/home_controller.h"
#include "launcher/ui/home/home_wiring.h"
#include "launcher/ui/home/menu_actions.h"
#include "launcher/ui/kit/background.h"
#include "launcher/ui/kit/embedded_assets.h"
#include "launcher/ui/kit/qml_engine.h"
#include "launcher/ui/kit/theme.h"
#include "launcher/ui/kit/windows.h"
#include "launcher/ui/shell/launch_shell.h"
#include "launcher/ui/shell/tray_icon.h"

namespace tavrin::launcher::app {

namespace fs = std::filesystem;
using services::log_info;

LauncherApp::LauncherApp(StartupContext context, AppOptions options)
    : context_(std::move(context)), options_(options) {}

LauncherApp::~LauncherApp() {
  // The tray's menu and icon go before the models they point at; the windows
  // before the models they show; the home screen before its ports.
  tray_.reset();
  tray_menu_.reset();
  window_.reset();
  if (home_) QObject::disconnect(home_.get(), nullptr, nullptr, nullptr);
  settings_.reset();
  reports_.reset();
  home_.reset();
  windows_engine_.reset();
}

std::expected<void, StartupError> LauncherApp::build() {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  const auto fail = [this](std::string text, std::string_view id, const std::string& reason) {
    log_info("{}", text);
    StartupError error = startup_error(std::move(text), id, reason);
    error.language = context_.preferences.language;
    return std::unexpected(std::move(error));
  };
  if (auto fonts = ui::register_embedded_fonts(); !fonts) {
    return fail("Could not load bundled fonts: " + fonts.error(), "error-startup-fonts", fonts.error());
  }
  ui::apply_theme(*application);
  // Ending is decided by the command channel, never by a closed window alone.
  application->setQuitOnLastWindowClosed(false);

  actions_ = std::make_unique<ui::UiActions>();
  pump_ = std::make_unique<ui::AppCommandPump>(ui::AppCommandHandlers{
      .open_launcher_window = [this] { open_launcher_window(); },
      .run_menu_action = [this](ui::MenuAction action) { run_menu_action(action); },
      .choose_account = [this](ui::AccountCommand command) { choose_account(command); },
      .shut_down_game_sessions = [this](std::function<void()> done) { shut_down(std::move(done)); },
      .quit_application =
          [this] {
            if (health_) health_->confirm_before_quit();
            options_.quit();
          },
      .after = {},
      .any_window_open =
          [] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
              if (window->isVisible()) return true;
            }
            return false;
          },
  });
  // After any window of the launcher closed (checked once the close is done).
  application->installEventFilter(this);
  create_tray();

  // Inside the window's construction: the language, then the views.
  i18n::set_current_ui_language(context_.preferences.language
                                    ? i18n::ui_language_for(*context_.preferences.language)
                                    : i18n::detect_system_language());
  create_services();

  auto window = MainWindow::open({launcher_.get(), panel_.get(), actions_.get()});
  if (!window) {
    const std::string reason = window.error().toStdString();
    return fail("Could not open launcher window: " + reason, "error-startup-window", reason);
  }
  window_ = std::move(*window);
  window_->window()->show();

  // A second launch of this user's launcher shows this window, also one
  // that came before the window existed.
  if (context_.instance_channel) {
    context_.instance_channel->on_show([sender = pump_->sender()] { sender.send(ui::app_command::Show{}); });
  }

  home_->start();
  update_->start();
  show_game_panel();
  show_launcher_update();
  follow_home();
  refresh_tray(launcher_->menu_snapshot());
  check_game_folder();

  services::record_event("launcher_opened");
  if (context_.health_path) {
    health_ = std::make_unique<HealthConfirmation>(*context_.health_path, options_.health_delay);
  }
  return {};
}

namespace {

core::Language core_language(i18n::UiLanguage language) {
  switch (language) {
    case i18n::UiLanguage::Es:
      return core::Language::Es;
    case i18n::UiLanguage::Fr:
      return core::Language::Fr;
    case i18n::UiLanguage::En:
      break;
  }
  return core::Language::En;
}

}  // namespace

void LauncherApp::create_services() {
  const fs::path& data = context_.data_folder;
  const core::ServiceConfig& services = context_.services;
  windows_engine_ = std::make_unique<QQmlApplicationEngine>();
  ui::prepare_qml_engine(*windows_engine_);

  // The game: its installation when a game feed is configured.
  ui::GamePanelOptions panel_options;
  std::optional<core::install::Installation> installation;
  if (services.game_release) {
    installation = core::install::new_installation(
        data / "game", core::install::launcher_release_settings(*services.game_release, data));
    installation->news_url = services.news_url;
    game_release_configured_ = true;
  }
  panel_options.installation = installation;
  panel_options.launcher = {std::string(services::launcher_version_text()),
                            std::string(services::build_commit())};
  panel_options.shell =
      std::shared_ptr<core::game::LaunchShell>(std::shared_ptr<void>(), &ui::launcher_shell());
  panel_options.language = [] { return core_language(i18n::current_ui_language()); };
  // The games' output: each line into the log as "[game N] ..." (where a bug
  // report finds it), and the current games' lines in a bounded ring.
  auto game_output = std::make_shared<services::OutputLog>();
  panel_options.add_output_source = [game_output](std::uint64_t number) -> core::game::GameOutputSink {
    return services::OutputRelay("game " + std::to_string(number), game_output);
  };
  panel_options.clear_output = [game_output] { game_output->clear(); };
  if (options_.adjust_panel) options_.adjust_panel(panel_options);
  panel_ = std::make_unique<ui::GamePanelModel>(std::move(panel_options), nullptr);
  launcher_ = std::make_unique<ui::LauncherModel>();

  // The launcher's own update.
  update_ = make_launcher_update_model(services.launcher_release, data, context_.command_line,
                                       context_.rollback_error);
  if (context_.rollback_error) panel_->set_launcher_update_applying(true);
  update_->read_game_panel([this] { return !panel_->panel().instances().empty(); },
                           [this] { return panel_->panel().run_busy(); });

  // Accounts and sign-in.
  auto accounts = std::make_shared<core::auth::AccountsStore>(
      context_.accounts_path,
      options_.credentials ? options_.credentials : platform::system_credential_store());
  auto refreshes = std::make_shared<core::auth::RefreshCoordinator>(accounts);
  std::optional<core::auth::AuthClient> auth_client;
  std::optional<i18n::LocalizedText> first_message;
  auto client = core::auth::new_auth_client(
      services.auth, {.client_version = std::string(services::launcher_version_text())});
  if (client) {
    auth_client = std::move(*client);
    if (auto rolled_back = rolled_back_message(context_.rolled_back)) first_message = *rolled_back;
  } else {
    first_message = i18n::describe_error(client.error());
  }

  panel_link_ = std::make_unique<PanelLink>(*panel_, installation, data / "adapters.json", refreshes);
  update_link_ = std::make_unique<UpdateLink>(*update_);
  report_host_ = std::make_unique<HomeReportHost>(this, panel_->panel());
  if (!data.empty()) {
    reports_ = std::make_unique<BugReports>(
        data, *report_host_, [this](i18n::LocalizedText text) { show_message(std::move(text)); });
  }
  tokens_ = std::make_unique<ui::ServiceTokenSlots>(
      [uploader = reports_ ? reports_->uploader() : nullptr](bool on) {
        if (uploader) uploader->set_enabled(on);
      });

  ui::HomeSetup setup;
  setup.services = services;
  setup.preferences = context_.preferences;
  setup.preferences_path = context_.preferences_lock
                               ? context_.preferences_lock->preferences_path()
                               : context_.accounts_path.parent_path() / "preferences.json";
  setup.data_folder = data;
  setup.profiles_folder = data / "profiles";
  setup.accounts = accounts;
  setup.refreshes = refreshes;
  setup.auth_client = std::move(auth_client);
  home_ = std::make_unique<ui::HomeController>(std::move(setup), *windows_engine_, *panel_link_,
                                               *update_link_, *tokens_);
  report_host_->attach(&home_->home(), reports_ ? reports_->uploader() : nullptr);
  if (first_message) home_->home().state.status_message = *first_message;

  // The settings window, fed from the home screen.
  settings_ = std::make_unique<SettingsWindowHost>(
      *windows_engine_,
      ui::SettingsActions{
          .choose_language =
              [this](core::Language language) { home_->home().preferences.set_language(language); },
          .choose_scene = [this](int option) { home_->home().preferences.set_scene(option); },
          .set_show_character = [this](bool on) { home_->home().preferences.set_show_character(on); },
          .choose_graphics_api =
              [this](core::GraphicsApi api) { home_->home().settings.set_graphics_api(api); },
          .set_auto_update = [this](bool on) { home_->home().preferences.set_auto_update(on); },
          .set_parallel_downloads = [this](bool on) { home_->home().preferences.set_parallel_downloads(on); },
          .set_restart_after_update =
              [this](bool on) { home_->home().preferences.set_restart_after_update(on); },
          .check_launcher_update = [this] { update_->checkForUpdates(); },
          .download_launcher_update = [this] { update_->download(true); },
          .apply_launcher_update = [this] { update_->press(QStringLiteral("update-restart")); },
          .open_logs = [this] { home_->runMenuAction(int(ui::MenuAction::OpenLogs)); },
          .close =
              [this] {
                if (settings_->window()) settings_->window()->close();
              },
      });
  ui::QmlHomeWindows& windows = home_->windows();
  windows.activate_settings = [this] { return settings_->activate(); };
  windows.open_settings = [this] { return settings_->open(); };
  windows.reset_settings = [this] { settings_->reset_scroll(); };
  windows.scroll_settings = [this] { settings_->scroll_to_graphics(); };
  windows.show_report = [this] {
    // Without a data folder there is no queue to keep a report in.
    if (!reports_) {
      show_message(i18n::LocalizedText("report-unavailable"));
      return;
    }
    if (auto shown = reports_->windows().show(*windows_engine_); !shown) {
      log_info("Could not open the report window: {}", shown.error().toStdString());
    }
  };
  windows.retranslate_others = [this] {
    settings_->refresh();
    panel_->refresh();
    if (reports_) reports_->windows().refresh();
  };

  // Joins: the home screen and its view, the panel's events, the update.
  // Each change reaches what shows it: the panel's (one a progress report)
  // the home screen's view of the panel; the home screen's (after every
  // panel event too) the settings and report windows; the update's the
  // header and the settings; the home screen's view the tray.
  ui::connect_home(*launcher_, *home_);
  panel_->on_panel_event = [this](const ui::GamePanelEvent& event) { home_->on_game_panel_event(event); };
  QObject::connect(panel_.get(), &ui::GamePanelModel::changed, this, [this] { show_game_panel(); });
  QObject::connect(home_.get(), &ui::HomeController::changed, this, [this] { follow_home(); });
  QObject::connect(update_.get(), &ui::LauncherUpdateModel::changed, this, [this] {
    show_launcher_update();
    refresh_settings();
  });
  QObject::connect(launcher_.get(), &ui::LauncherModel::viewChanged, this,
                   [this] { refresh_tray(launcher_->menu_snapshot()); });
  // The folder appears during a first install and may go at any time: looked
  // at when a stage of a run ends and whenever a menu opens.
  QObject::connect(panel_.get(), &ui::GamePanelModel::runStageEnded, this, [this] { check_game_folder(); });
  update_->on_message = [this](i18n::LocalizedText text) { show_message(std::move(text)); };
  QObject::connect(update_.get(), &ui::LauncherUpdateModel::panelApplyingChanged, this,
                   [this](bool applying) { panel_->set_launcher_update_applying(applying); });
  QObject::connect(update_.get(), &ui::LauncherUpdateModel::quitRequested, this, [this] {
    // The helper waits for this launcher to end: never miss its deadline.
    hand_over_done_ = true;
    arm_exit_deadline();
    pump_->sender().send(ui::app_command::Quit{});
  });
  QObject::connect(launcher_.get(), &ui::LauncherModel::launcherDownloadRequested, this,
                   [this] { update_->download(true); });
  QObject::connect(launcher_.get(), &ui::LauncherModel::launcherRestartRequested, this,
                   [this] { update_->press(QStringLiteral("update-restart")); });
  // The right-click menu looks at the game folder each time it opens, as the
  // tray's does.
  QObject::connect(launcher_.get(), &ui::LauncherModel::contextMenuOpened, this,
                   [this] { check_game_folder(); });

  ui::connect_ui_actions(*actions_, *launcher_);
}

void LauncherApp::show_message(i18n::LocalizedText text) {
  if (!home_) return;
  // The home screen owns the message bar's text.
  home_->home().state.status_message = std::move(text);
  home_->home().redraw();
}

void LauncherApp::show_game_panel() {
  if (!launcher_) return;
  const ui::GamePanel& panel = panel_->panel();
  ui::GamePanelView game = home_game_view(panel, game_release_configured_);
  std::map<std::string, unsigned> running;
  for (const auto& instance : panel.instances()) ++running[instance.account_id];
  const ui::LauncherState& shown = launcher_->state();
  // Most reports change only the panel's own progress.
  if (shown.game == game && shown.running_games == running) return;
  launcher_->update([&](ui::LauncherState& view) {
    view.game = std::move(game);
    view.running_games = std::move(running);
  });
  // The settings' update row follows the games and the runs.
  refresh_settings();
}

void LauncherApp::show_launcher_update() {
  if (!launcher_) return;
  ui::LauncherUpdateView header = header_update_view(update_->status());
  const bool present = update_->configured();
  const ui::LauncherState& shown = launcher_->state();
  if (shown.launcher_update == header && shown.launcher_updater_present == present) return;
  launcher_->update([&](ui::LauncherState& view) {
    view.launcher_update = std::move(header);
    view.launcher_updater_present = present;
  });
}

void LauncherApp::follow_home() {
  if (!home_) return;
  update_->setAutoUpdate(home_->home().state.preferences.auto_update);
  refresh_settings();
  // The report window reads the home screen (its account, flags, sign-in)
  // each time it draws.
  if (reports_) reports_->windows().refresh();
}

void LauncherApp::refresh_settings() {
  if (!home_ || !settings_) return;
  const ui::HomeState& home = home_->home().state;
  const auto& status = update_->status();
  ui::SettingsState settings;
  // What the player last asked for, while it is being saved too.
  settings.preferences = home_->home().preferences.latest();
  settings.adapters = home.adapters;
  settings.launcher_update = settings_update_input(status, update_->configured(), update_->notice(),
                                                   update_->games_running(), update_->game_run_busy());
  settings.detected_language = core_language(i18n::detect_system_language());
  settings.launcher_version = std::string(services::launcher_version_text());
  settings_->set_state(std::move(settings));
}

void LauncherApp::check_game_folder() {
  // One look at a time; asks made meanwhile are served by one more look.
  if (folder_check_running_) {
    folder_check_again_ = true;
    return;
  }
  folder_check_running_ = true;
  auto look = options_.look_at_game_folder;
  if (!look) {
    look = [](const fs::path& data) { return !data.empty() && ui::existing_game_folder(data).has_value(); };
  }
  ui::run_in_background(
      this, [look = std::move(look), data = context_.data_folder] { return look(data); },
      [this](bool exists) {
        folder_check_running_ = false;
        const bool again = std::exchange(folder_check_again_, false);
        if (exists != launcher_->state().game_folder_exists) {
          launcher_->update([exists](ui::LauncherState& view) { view.game_folder_exists = exists; });
        }
        if (again) check_game_folder();
      });
}

void LauncherApp::run_menu_action(ui::MenuAction action) {
  if (home_) home_->runMenuAction(static_cast<int>(action));
}

void LauncherApp::choose_account(const ui::AccountCommand& command) {
  if (home_) home_->choose_account(command);
}

void LauncherApp::shut_down(std::function<void()> done) {
  if (!quit_began_) quit_began_ = std::chrono::steady_clock::now();
  // What waits on the network or the player ends now, not at its own time-out.
  if (home_) home_->home().shut_down();
  // Done once the sessions closed and the player's last change is in
  // preferences.json (the pump bounds the wait).
  auto left = std::make_shared<int>(2);
  auto one_done = [left, done = std::move(done)] {
    if (--*left == 0) done();
  };
  if (home_) {
    home_->home().preferences.finish_saving(one_done);
  } else {
    one_done();
  }
  if (panel_) {
    panel_->shut_down_game_sessions(one_done);
  } else {
    one_done();
  }
}

bool LauncherApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched->isWindowType() && pump_) {
    QMetaObject::invokeMethod(
        pump_.get(), [pump = pump_.get()] { pump->window_closed(); }, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

std::chrono::steady_clock::time_point LauncherApp::quit_deadline() const {
  return quit_began_.value_or(std::chrono::steady_clock::now()) + ui::quit_session_wait;
}

void LauncherApp::open_launcher_window() {
  // A closed window is gone: a new one, at the window's first size and place,
  // shows the same models.
  if (!window_ || !window_->window()->isVisible()) {
    window_.reset();
    auto window = MainWindow::open({launcher_.get(), panel_.get(), actions_.get()});
    if (!window) {
      log_info("Could not open launcher window: {}", window.error().toStdString());
      return;
    }
    window_ = std::move(*window);
  }
  ui::bring_to_front(*window_->window());
}

void LauncherApp::create_tray() {
  const ui::AppCommandSender sender = pump_->sender();
  if (!options_.tray || !QSystemTrayIcon::isSystemTrayAvailable()) {
    sender.send(ui::app_command::TrayFailed{"no notification area"});
    return;
  }
  auto image = ui::tray_icon_image(64);
  if (!image) {
    sender.send(ui::app_command::TrayFailed{image.error()});
    return;
  }
  tray_menu_ = std::make_unique<QMenu>();
  tray_ = std::make_unique<QSystemTrayIcon>(QIcon(QPixmap::fromImage(*image)));
  tray_->setToolTip(QStringLiteral("Tavrin"));
  tray_->setContextMenu(tray_menu_.get());
  // A menu that opens shows the latest rows and looks at the game folder again.
  QObject::connect(tray_menu_.get(), &QMenu::aboutToShow, this, [this] {
    if (tray_rebuild_pending_) rebuild_tray_menu();
    check_game_folder();
  });
  // Queued: the chosen row's action still runs when the menu hides.
  QObject::connect(
      tray_menu_.get(), &QMenu::aboutToHide, this,
      [this] {
        if (tray_rebuild_pending_ && !tray_menu_->isVisible()) rebuild_tray_menu();
      },
      Qt::QueuedConnection);
  // The menu also opens on a left click.
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_menu_.get(),
                   [menu = tray_menu_.get()](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) menu->popup(QCursor::pos());
                   });
  refresh_tray(ui::MenuSnapshot{});
  tray_->show();
  sender.send(ui::app_command::TrayReady{});
}

void LauncherApp::refresh_tray(const ui::MenuSnapshot& snapshot) {
  if (!tray_snapshot_.replace(snapshot) || !tray_menu_) return;
  tray_rows_ = ui::menu_rows(snapshot, ui::MenuTarget::Tray);
  // A new menu would close the open one under the player's pointer: its rows
  // change where they stand, or, when rows came or went, once it closed.
  if (tray_menu_->isVisible()) {
    if (same_rows(*tray_menu_, tray_rows_)) {
      write_rows(*tray_menu_, tray_rows_);
    } else {
      tray_rebuild_pending_ = true;
    }
    return;
  }
  rebuild_tray_menu();
}

void LauncherApp::rebuild_tray_menu() {
  tray_rebuild_pending_ = false;
  build_tray_menu(*tray_menu_, tray_rows_, pump_->sender());
}

}  // namespace tavrin::launcher::app

#include "launcher/app/launcher_app.h"

#include <QApplication>
#include <QMenu>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <fstream>

#include "launcher/i18n/localization.h"
#include "launcher/i18n/system_language.h"
#include "launcher/services/log.h"
#include "launcher/services/product_events.h"
#include "launcher/ui/background.h"
#include "launcher/ui/embedded_assets.h"
#include "launcher/ui/theme.h"
#include "launcher/ui/tray_icon.h"

namespace tavrin::launcher::app {

namespace fs = std::filesystem;
using services::log_info;

void confirm_update_health(QObject* owner, fs::path path, std::chrono::milliseconds delay) {
  QTimer::singleShot(delay, owner, [owner, path = std::move(path)] {
    ui::run_in_background(
        owner,
        [path]() -> std::string {
          std::ofstream out(path, std::ios::binary | std::ios::trunc);
          out << "ok";
          out.close();
          if (!out) return "could not write " + path.string();
          return {};
        },
        [](const std::string& error) {
          if (!error.empty()) log_info("Could not confirm the launcher update to its helper: {}", error);
        });
  });
}

LauncherApp::LauncherApp(StartupContext context, AppOptions options)
    : context_(std::move(context)), options_(options) {}

LauncherApp::~LauncherApp() {
  // The tray's menu and icon go before the models they point at.
  tray_.reset();
  tray_menu_.reset();
  window_.reset();
}

std::expected<void, std::string> LauncherApp::build() {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (auto fonts = ui::register_embedded_fonts(); !fonts) {
    log_info("Could not load bundled fonts: {}", fonts.error());
    return std::unexpected("Could not load bundled fonts: " + fonts.error());
  }
  ui::apply_theme(*application);
  // Ending is decided by the command channel, never by a closed window alone.
  application->setQuitOnLastWindowClosed(false);

  actions_ = std::make_unique<ui::UiActions>();
  pump_ = std::make_unique<ui::AppCommandPump>(ui::AppCommandHandlers{
      .open_launcher_window = [this] { open_launcher_window(); },
      .run_menu_action = [](ui::MenuAction) {},
      .choose_account = [](ui::AccountCommand) {},
      // The game panel ends the live game sessions here once it runs games.
      .shut_down_game_sessions = [](std::function<void()> done) { done(); },
      .quit_application = [this] { options_.quit(); },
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
  panel_ = std::make_unique<ui::GamePanelModel>();
  launcher_ = std::make_unique<ui::LauncherModel>();

  auto window = MainWindow::open({launcher_.get(), panel_.get(), actions_.get()});
  if (!window) {
    const std::string reason = window.error().toStdString();
    log_info("Could not open launcher window: {}", reason);
    return std::unexpected("Could not open launcher window: " + reason);
  }
  window_ = std::move(*window);
  window_->window()->show();

  // A second launch of this user's launcher shows this window.
  instance_channel_ =
      std::make_unique<InstanceChannel>(context_.accounts_path.parent_path(),
                                        [sender = pump_->sender()] { sender.send(ui::app_command::Show{}); });

  services::record_event("launcher_opened");
  if (context_.health_path) confirm_update_health(this, *context_.health_path, options_.health_delay);
  return {};
}

bool LauncherApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched->isWindowType() && pump_) {
    QMetaObject::invokeMethod(
        pump_.get(), [pump = pump_.get()] { pump->window_closed(); }, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

void LauncherApp::open_launcher_window() {
  if (!window_) {
    auto window = MainWindow::open({launcher_.get(), panel_.get(), actions_.get()});
    if (!window) {
      log_info("Could not open launcher window: {}", window.error().toStdString());
      return;
    }
    window_ = std::move(*window);
  }
  QQuickWindow* window = window_->window();
  // A closed window is only hidden: showing it again keeps the same views.
  if (window->visibility() == QWindow::Minimized) window->showNormal();
  window->show();
  window->raise();
  window->requestActivate();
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
  // The menu also opens on a left click.
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_menu_.get(),
                   [menu = tray_menu_.get()](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) menu->popup(QCursor::pos());
                   });
  refresh_tray(ui::MenuSnapshot{});
  tray_->show();
  sender.send(ui::app_command::TrayReady{});
}

namespace {

void fill_menu(QMenu& menu, const std::vector<ui::MenuRow>& rows, const ui::AppCommandSender& sender) {
  for (const ui::MenuRow& row : rows) {
    switch (row.kind) {
      case ui::MenuRowKind::Separator:
        menu.addSeparator();
        break;
      case ui::MenuRowKind::Submenu:
        fill_menu(*menu.addMenu(QString::fromStdString(row.label)), row.children, sender);
        break;
      default: {
        QAction* action = menu.addAction(QString::fromStdString(row.label));
        action->setEnabled(row.enabled);
        action->setCheckable(row.id.starts_with("account-switch:"));
        action->setChecked(row.checked);
        if (row.id == "show") {
          if (auto icon = ui::tray_icon_image(32)) action->setIcon(QIcon(QPixmap::fromImage(*icon)));
        }
        QObject::connect(action, &QAction::triggered, &menu, [sender, id = row.id] {
          if (auto command = ui::parse_tray_event(id)) sender.send(std::move(*command));
        });
        break;
      }
    }
  }
}

}  // namespace

void LauncherApp::refresh_tray(const ui::MenuSnapshot& snapshot) {
  if (!tray_snapshot_.replace(snapshot) || !tray_menu_) return;
  tray_menu_->clear();
  fill_menu(*tray_menu_, ui::menu_rows(snapshot, ui::MenuTarget::Tray), pump_->sender());
}

}  // namespace tavrin::launcher::app

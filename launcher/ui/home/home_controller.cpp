/*
 * Builds the behaviour over Qt-backed ports and turns plain view arguments into typed calls on it.
 * The behaviour's redraw requests come back out as the changed signal, and the device window's
 * release goes to the sign-in flows. The windows are made before the behaviour, which is handed a
 * reference to them, and are torn down before it.
 */
#include "launcher/ui/home/home_controller.h"

#include <algorithm>

#include "core/net/http_fetch.h"
#include "launcher/i18n/system_language.h"

namespace tavrin::launcher::ui {

HomeController::HomeController(HomeSetup setup, QQmlEngine& windows_engine, GamePanelPort& panel,
                               LauncherUpdatePort& launcher_update, TokenSlots& tokens, QObject* parent)
    : QObject(parent), windows_(std::make_unique<QmlHomeWindows>(windows_engine, desktop_)) {
  home_ = std::make_unique<HomeBehaviour>(
      std::move(setup), HomePorts{.tasks = runner_,
                                  .desktop = desktop_,
                                  .windows = *windows_,
                                  .panel = panel,
                                  .launcher_update = launcher_update,
                                  .tokens = tokens,
                                  .clock = platform::real_clock(),
                                  .make_http_client = [] { return core::build_blocking_client(); },
                                  .system_language = [] { return i18n::detect_system_language(); },
                                  .redraw = [this] { emit changed(); }});
  // Set only once home_ exists, because the callback dereferences it.
  windows_->on_device_window_released = [this] { home_->sign_in.on_device_window_released(); };
}

HomeController::~HomeController() {
  // The windows report their closing to the behaviour: close them first.
  windows_->on_device_window_released = nullptr;
  // Left to member order, home_ would be destroyed before windows_.
  windows_.reset();
}

void HomeController::switchAccount(const QString& subject) {
  const auto& saved = home_->state.saved_accounts;
  const auto found =
      std::find_if(saved.begin(), saved.end(), [&](const auto& a) { return a.sub == subject.toStdString(); });
  if (found != saved.end()) home_->sign_in.switch_account(*found);
}

void HomeController::runMenuAction(int action) {
  // Numbers outside 0 to SignOut are dropped before the cast.
  if (action < 0 || action > static_cast<int>(MenuAction::SignOut)) return;
  home_->menu.run_menu_action(static_cast<MenuAction>(action));
}

}  // namespace tavrin::launcher::ui

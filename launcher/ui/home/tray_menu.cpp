/*
 * Turns a clicked tray row's id into an application command and remembers the last menu snapshot,
 * so that a caller can skip rebuilding an unchanged menu.
 */
#include "launcher/ui/home/tray_menu.h"

#include <utility>

namespace tavrin::launcher::ui {

std::optional<AppCommand> parse_tray_event(std::string_view id) {
  if (id == "show") return app_command::Show{};
  if (id == "quit") return app_command::Quit{};
  auto choice = parse_menu_item(id);
  if (!choice) return std::nullopt;
  if (auto* action = std::get_if<MenuAction>(&*choice)) return app_command::Action{*action};
  if (auto* account = std::get_if<AccountCommand>(&*choice)) return app_command::Account{std::move(*account)};
  // A choice that is neither kind has no tray command.
  return std::nullopt;
}

bool TraySnapshot::replace(const MenuSnapshot& snapshot) {
  if (current_ && *current_ == snapshot) return false;
  current_ = snapshot;
  return true;
}

}  // namespace tavrin::launcher::ui

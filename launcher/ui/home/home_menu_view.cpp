/*
 * Turns the launcher state into menu rows and a clicked row's id back into a command.
 * menu_snapshot() decides the labels and which rows are enabled, menu_rows() lays them out for the
 * tray or the in-window menu without looking at the state again, and parse_menu_item() reads the
 * ids those rows carry. The id strings are therefore a contract between the last two: changing one
 * in a row without the parser makes that row do nothing.
 */
#include "launcher/ui/home/home_menu_view.h"

#include <algorithm>

#include "launcher/ui/home/account_panel_view.h"

namespace tavrin::launcher::ui {

using i18n::LocalizedText;
using i18n::resolve_localized_text;
using i18n::translate;

namespace {

const char* play_label_id(const std::optional<HomeMainAction>& action) {
  // No main action selects the running label; menu_snapshot() disables the row in the same case.
  if (!action) return "main-menu-running";
  switch (*action) {
    case HomeMainAction::ApplyUpdate:
      return "main-menu-apply-update";
    case HomeMainAction::SignIn:
      return "main-menu-sign-in";
    case HomeMainAction::EnterWorld:
      // Leaves the switch for the final return, so the function still yields a label if the value
      // matches no case.
      break;
  }
  return "main-menu-enter-world";
}

// Relies on a default-constructed MenuRow being a separator.
MenuRow separator() { return MenuRow{}; }

MenuRow row(MenuRowKind kind, std::string id, std::string label, std::string icon, bool enabled) {
  MenuRow r;
  r.kind = kind;
  r.id = std::move(id);
  r.label = std::move(label);
  r.icon = std::move(icon);
  r.enabled = enabled;
  return r;
}

}  // namespace

MenuSnapshot menu_snapshot(const LauncherState& state) {
  MenuSnapshot snapshot;
  const auto& game = state.game;
  snapshot.version_row =
      game.installed_version
          ? resolve_localized_text(
                LocalizedText("menu-game-version").with_str_arg("version", *game.installed_version))
          : translate("menu-game-missing");
  snapshot.play_label = translate(play_label_id(game.main_action));
  snapshot.play_enabled = game.main_action.has_value();
  for (const auto& account : state.saved_accounts) {
    // Without a session no account is marked active, even if accounts are saved.
    snapshot.accounts.push_back(
        {account.sub, account.name, state.session.has_value() && state.session->subject == account.sub});
  }
  const bool game_check = game.game_release_configured && !game.run_in_progress && !game.update_pending;
  const bool launcher_check =
      state.launcher_updater_present && state.launcher_update.kind == LauncherUpdateView::Kind::Idle;
  // One row serves both checks, so either is enough. While a game run is in progress and the
  // launcher updater is idle, checking stays enabled but repair does not, because repair needs
  // game_check and an installed version.
  snapshot.check_enabled = game_check || launcher_check;
  snapshot.repair_enabled = game_check && game.installed_version.has_value();
  snapshot.game_folder_enabled = state.game_folder_exists;
  snapshot.add_account_enabled = state.sign_in_configured && !state.sign_in;
  // Switching obeys the same rule as adding: sign-in must be configured and none may be under way.
  snapshot.switch_enabled = snapshot.add_account_enabled;
  snapshot.sign_out_enabled = can_sign_out(state);
  // Records the language in which this snapshot's own labels were resolved; menu_rows() translates
  // the remaining labels when it is called.
  snapshot.language = i18n::current_ui_language();
  return snapshot;
}

std::vector<MenuRow> menu_rows(const MenuSnapshot& snapshot, MenuTarget target) {
  const bool tray = target == MenuTarget::Tray;
  std::vector<MenuRow> rows;
  if (tray) {
    rows.push_back(row(MenuRowKind::Picture, "show", translate("menu-open"), "icons/game.png", true));
  } else {
    // The empty id matches nothing in parse_menu_item(), so this row leads to no command.
    MenuRow game = row(MenuRowKind::Game, "", "Tavrin", "icons/game.png", true);
    game.detail = snapshot.version_row;
    rows.push_back(std::move(game));
  }
  rows.push_back(separator());
  rows.push_back(
      row(MenuRowKind::Picture, "action:play", snapshot.play_label, "icons/play.png", snapshot.play_enabled));
  rows.push_back(row(MenuRowKind::Picture, "action:check", translate("menu-check"), "icons/check.png",
                     snapshot.check_enabled));
  rows.push_back(row(MenuRowKind::Picture, "action:repair", translate("menu-repair"), "icons/repair.png",
                     snapshot.repair_enabled));
  rows.push_back(row(MenuRowKind::Icon, "action:folder", translate("menu-open-game-folder"),
                     "icons/folder.png", snapshot.game_folder_enabled));
  rows.push_back(separator());
  // With no saved accounts the submenu is replaced by a single row that has the same id as adding
  // an account, only with a sign-in label.
  if (snapshot.accounts.empty()) {
    rows.push_back(row(MenuRowKind::Icon, "account-add", translate("menu-sign-in"), "icons/plus.png",
                       snapshot.add_account_enabled));
  } else {
    MenuRow accounts = row(MenuRowKind::Submenu, "", translate("menu-accounts"), "", true);
    for (const auto& account : snapshot.accounts) {
      // The account's id follows the prefix unchanged, and parse_menu_item() cuts it out again to
      // find the account.
      MenuRow plain =
          row(MenuRowKind::Plain, "account-switch:" + account.id, account.name, "", snapshot.switch_enabled);
      plain.checked = account.active;
      accounts.children.push_back(std::move(plain));
    }
    accounts.children.push_back(separator());
    accounts.children.push_back(row(MenuRowKind::Icon, "account-add", translate("menu-add-account"),
                                    "icons/plus.png", snapshot.add_account_enabled));
    for (const auto& account : snapshot.accounts) {
      if (!account.active) continue;
      accounts.children.push_back(
          row(MenuRowKind::Picture, "account-sign-out",
              resolve_localized_text(LocalizedText("menu-sign-out-of").with_str_arg("name", account.name)),
              "icons/sign-out.png", snapshot.sign_out_enabled));
      // Stops at the first active account, so at most one sign-out row appears.
      break;
    }
    rows.push_back(std::move(accounts));
  }
  rows.push_back(separator());
  rows.push_back(
      row(MenuRowKind::Picture, "action:settings", translate("menu-settings"), "icons/settings.png", true));
  rows.push_back(
      row(MenuRowKind::Icon, "action:logs", translate("menu-open-logs"), "icons/folder.png", true));
  if (tray) {
    rows.push_back(separator());
    rows.push_back(row(MenuRowKind::Plain, "quit", translate("menu-quit"), "", true));
  }
  return rows;
}

std::vector<MenuRow> copy_id_menu_rows() {
  return {row(MenuRowKind::Icon, "copy-user-id", translate("account-copy-user-id"), "icons/copy.png", true)};
}

// Gives nullopt for an id it does not know, which includes the tray's "show" and "quit"; whoever
// handles the tray menu has to deal with those two separately.
std::optional<MenuChoice> parse_menu_item(std::string_view id) {
  static constexpr std::pair<std::string_view, MenuAction> actions[] = {
      {"action:play", MenuAction::Play},
      {"action:check", MenuAction::CheckUpdates},
      {"action:repair", MenuAction::Repair},
      {"action:folder", MenuAction::OpenGameFolder},
      {"action:settings", MenuAction::OpenSettings},
      {"action:logs", MenuAction::OpenLogs},
  };
  for (const auto& [name, action] : actions) {
    if (id == name) return action;
  }
  if (id == "account-add") return AccountCommand{AccountCommand::Add{}};
  if (id == "account-sign-out") return AccountCommand{AccountCommand::SignOut{}};
  if (id == "copy-user-id") return CopyUserId{};
  constexpr std::string_view switch_prefix = "account-switch:";
  // Everything after the prefix is taken as the subject without checking it: "account-switch:a:b"
  // gives "a:b", and the bare prefix gives an empty subject.
  if (id.starts_with(switch_prefix)) {
    return AccountCommand{AccountCommand::Switch{std::string(id.substr(switch_prefix.size()))}};
  }
  return std::nullopt;
}

}  // namespace tavrin::launcher::ui

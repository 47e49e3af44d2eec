/*
 * Builds the menu as plain rows from a state snapshot and turns a clicked row's id back into a
 * command. The id strings are the only link between the two directions: tray_menu writes them,
 * parse_tray_event reads them, and the prefixes and the action table below must fit both. Enabled
 * flags only shape the rows; parsing does not look at them. TraySnapshot stands apart and tells
 * the caller whether the rows need building again.
 */
#include "launcher/ui/tray_menu.h"

#include <array>
#include <utility>

namespace tavrin::launcher::ui {
namespace {

constexpr std::string_view action_prefix = "action:";
constexpr std::string_view switch_prefix = "account-switch:";

// Read only when parsing. A name given to action_item but absent here yields a row whose click
// gives no command.
constexpr std::array<std::pair<std::string_view, MenuAction>, 6> action_names = {{
    {"play", MenuAction::Play},
    {"check", MenuAction::CheckUpdates},
    {"repair", MenuAction::Repair},
    {"folder", MenuAction::OpenGameFolder},
    {"settings", MenuAction::OpenSettings},
    {"logs", MenuAction::OpenLogs},
}};

TrayMenuRow item(std::string id, std::string label, bool enabled) {
  return {
      .kind = TrayMenuRow::Kind::Item, .id = std::move(id), .label = std::move(label), .enabled = enabled};
}

TrayMenuRow action_item(std::string_view name, std::string label, bool enabled) {
  return item(std::string(action_prefix) + std::string(name), std::move(label), enabled);
}

TrayMenuRow separator() { return {.kind = TrayMenuRow::Kind::Separator}; }

// One row or a whole submenu, but always a single entry, so the rows after it keep their
// positions. Signing in and adding an account share the id "account-add"; only the label differs.
TrayMenuRow accounts_row(const TrayState& state) {
  if (state.accounts.empty()) {
    return item("account-add", i18n::translate("menu-sign-in"), state.add_account_enabled);
  }
  TrayMenuRow submenu{.kind = TrayMenuRow::Kind::Submenu, .label = i18n::translate("menu-accounts")};
  for (const TrayAccount& account : state.accounts) {
    TrayMenuRow row = item(std::string(switch_prefix) + account.id, account.name, state.switch_enabled);
    row.checkable = true;
    row.checked = account.active;
    submenu.rows.push_back(std::move(row));
  }
  submenu.rows.push_back(separator());
  submenu.rows.push_back(item("account-add", i18n::translate("menu-add-account"), state.add_account_enabled));
  // Sign-out is offered for the first active account alone, and not at all when none is active.
  // Its id names no account; the name appears only in the label.
  for (const TrayAccount& account : state.accounts) {
    if (!account.active) continue;
    const std::string label = i18n::resolve_localized_text(
        i18n::LocalizedText("menu-sign-out-of").with_str_arg("name", account.name));
    submenu.rows.push_back(item("account-sign-out", label, state.sign_out_enabled));
    break;
  }
  return submenu;
}

}  // namespace

std::vector<TrayMenuRow> tray_menu(const TrayState& state) {
  TrayMenuRow open = item("show", i18n::translate("menu-open"), true);
  open.game_icon = true;
  return {
      std::move(open),
      separator(),
      action_item("play", state.play_label, state.play_enabled),
      action_item("check", i18n::translate("menu-check"), state.check_enabled),
      action_item("repair", i18n::translate("menu-repair"), state.repair_enabled),
      action_item("folder", i18n::translate("menu-open-game-folder"), state.game_folder_enabled),
      separator(),
      accounts_row(state),
      separator(),
      action_item("settings", i18n::translate("menu-settings"), true),
      action_item("logs", i18n::translate("menu-open-logs"), true),
      separator(),
      item("quit", i18n::translate("menu-quit"), true),
  };
}

std::optional<AppCommand> parse_tray_event(std::string_view id) {
  if (id == "show") return app_command::Show{};
  if (id == "quit") return app_command::Quit{};
  if (id == "account-add") return app_command::Account{{AccountCommand::Kind::Add, {}}};
  if (id == "account-sign-out") return app_command::Account{{AccountCommand::Kind::SignOut, {}}};
  if (id.starts_with(switch_prefix)) {
    // Whatever follows the prefix is passed on unchecked: "account-switch:sub-a" gives "sub-a",
    // and a bare prefix gives an empty id.
    return app_command::Account{{AccountCommand::Kind::Switch, std::string(id.substr(switch_prefix.size()))}};
  }
  if (id.starts_with(action_prefix)) {
    const std::string_view name = id.substr(action_prefix.size());
    for (const auto& [known, action] : action_names) {
      if (known == name) return app_command::Action{action};
    }
  }
  // Reached by unknown action names too, and by the empty id that separators and submenus carry.
  return std::nullopt;
}

bool TraySnapshot::replace(const TrayState& state) {
  // An equal snapshot is not stored again; the first one always counts as a change.
  if (current_ && *current_ == state) return false;
  current_ = state;
  return true;
}

}  // namespace tavrin::launcher::ui

// The right-click menu of the home screen and the tray menu, from one
// snapshot of labels and enabled states (`menu_snapshot`) and one row model
// (`menu_rows`). Each clickable row carries the same item id the tray uses
// ("action:play", "account-switch:<id>", ...), so one parser turns a choice
// from either menu into a command. Pure functions; labels are resolved in the
// current UI language when the snapshot is taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "launcher/i18n/localization.h"
#include "launcher/ui/home/launcher_state.h"
#include "launcher/ui/shell/app_command.h"

namespace tavrin::launcher::ui {

struct MenuAccount {
  std::string id;  // the account's subject
  std::string name;
  bool active = false;
  bool operator==(const MenuAccount&) const = default;
};

// What both menus show; compared field by field to know when to rebuild.
struct MenuSnapshot {
  std::string version_row;
  std::string play_label;
  bool play_enabled = false;
  std::vector<MenuAccount> accounts;
  bool check_enabled = false;
  bool repair_enabled = false;
  bool game_folder_enabled = false;
  bool add_account_enabled = false;
  bool switch_enabled = false;
  bool sign_out_enabled = false;
  i18n::UiLanguage language = i18n::UiLanguage::En;
  bool operator==(const MenuSnapshot&) const = default;
};

MenuSnapshot menu_snapshot(const LauncherState& state);

enum class MenuRowKind : std::uint8_t {
  Game,       // the game's icon, its name and the version line; no action
  Picture,    // an embedded picture, then the label
  Icon,       // one of the kit's own icons (folder, plus, copy), then the label
  Plain,      // a label with an optional check mark
  Separator,  //
  Submenu,    // a label opening `children`
};

struct MenuRow {
  MenuRowKind kind = MenuRowKind::Separator;
  std::string id;  // the item id the choice reports; empty for no action
  std::string label;
  std::string detail;  // the Game row's version line
  std::string icon;    // picture under images/
  bool enabled = true;
  bool checked = false;
  std::vector<MenuRow> children;
  bool operator==(const MenuRow&) const = default;
};

enum class MenuTarget : std::uint8_t { HomeScreen, Tray };

// The home screen's menu (led by the game row) or the tray's (led by
// "Open Tavrin", ending with "Quit").
std::vector<MenuRow> menu_rows(const MenuSnapshot& snapshot, MenuTarget target);

// The one-row menu of the e-mail line: copies the account's id.
std::vector<MenuRow> copy_id_menu_rows();

struct CopyUserId {
  bool operator==(const CopyUserId&) const = default;
};
using MenuChoice = std::variant<MenuAction, AccountCommand, CopyUserId>;

// The command of a row id of either menu ("action:play",
// "account-switch:<subject>", "account-add", "account-sign-out",
// "copy-user-id"; exact and case-sensitive); nothing for an unknown id.
std::optional<MenuChoice> parse_menu_item(std::string_view id);

}  // namespace tavrin::launcher::ui

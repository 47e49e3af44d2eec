// What the tray menu (and the home screen's right-click menu) shows: the
// snapshot TrayState, the menu it gives as plain rows, and the command a
// clicked row id stands for.
//
// The snapshot is compared as a whole: the menu is rebuilt only when some
// field differs (labels are resolved when the menu is built, so the language
// is part of the snapshot).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/i18n/localization.h"
#include "launcher/ui/app_command.h"

namespace tavrin::launcher::ui {

struct TrayAccount {
  std::string id;  // the account's subject
  std::string name;
  bool active = false;
  bool operator==(const TrayAccount&) const = default;
};

struct TrayState {
  std::string version_row;  // right-click menu only; still part of the snapshot
  std::string play_label;
  bool play_enabled = false;
  std::vector<TrayAccount> accounts;  // most recently used first
  bool check_enabled = false;
  bool repair_enabled = false;
  bool game_folder_enabled = false;
  bool add_account_enabled = false;
  bool switch_enabled = false;
  bool sign_out_enabled = false;
  i18n::UiLanguage language = i18n::UiLanguage::En;
  bool operator==(const TrayState&) const = default;
};

struct TrayMenuRow {
  enum class Kind { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;  // empty for separators and submenus
  std::string label;
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
  bool game_icon = false;         // the first row carries the 32-pixel game icon
  std::vector<TrayMenuRow> rows;  // a submenu's rows
  bool operator==(const TrayMenuRow&) const = default;
};

// The rows, top to bottom, labels in the current UI language.
std::vector<TrayMenuRow> tray_menu(const TrayState& state);

// The command of a clicked row id (exact, case-sensitive), or none.
std::optional<AppCommand> parse_tray_event(std::string_view id);

// Keeps the last snapshot; true when `state` differs from it (or is the
// first), i.e. when the menu must be rebuilt.
class TraySnapshot {
 public:
  bool replace(const TrayState& state);
  const std::optional<TrayState>& current() const { return current_; }

 private:
  std::optional<TrayState> current_;
};

}  // namespace tavrin::launcher::ui

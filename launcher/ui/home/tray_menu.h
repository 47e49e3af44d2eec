// The tray menu: its rows are the home screen's menu rows for the tray
// (home_menu_view.h); this holds the snapshot the tray was last built from
// and the command a clicked row id stands for.
//
// The snapshot is compared as a whole: the menu is rebuilt only when some
// field differs (labels are resolved when the snapshot is taken, so the
// language is part of it).
#pragma once

#include <optional>
#include <string_view>

#include "launcher/ui/home/home_menu_view.h"
#include "launcher/ui/shell/app_command.h"

namespace tavrin::launcher::ui {

// The command of a clicked tray row id ("show", "quit" and the rows both
// menus share), or none; "copy-user-id" is not a tray row.
std::optional<AppCommand> parse_tray_event(std::string_view id);

class TraySnapshot {
 public:
  // Takes `snapshot`; true when it differs from the last one (or is the first).
  bool replace(const MenuSnapshot& snapshot);

 private:
  std::optional<MenuSnapshot> current_;
};

}  // namespace tavrin::launcher::ui

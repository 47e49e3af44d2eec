// The tray's menu as the system shows it (a QMenu), built from the tray's
// rows (home/home_menu_view.h):
//
// - build_tray_menu() empties the menu of everything an earlier build made,
//   the submenus with their rows included, and fills it with the rows; a
//   chosen row sends its command on the channel.
// - same_rows() says whether the menu has the rows' shape (the same kinds
//   and ids, in order); write_rows() gives such a menu the rows' labels and
//   states in place, so an open menu follows a change under the pointer.
#pragma once

#include <vector>

#include "launcher/ui/home/home_menu_view.h"
#include "launcher/ui/shell/app_command_pump.h"

class QMenu;

namespace tavrin::launcher::app {

void build_tray_menu(QMenu& menu, const std::vector<ui::MenuRow>& rows, const ui::AppCommandSender& sender);

bool same_rows(const QMenu& menu, const std::vector<ui::MenuRow>& rows);

// Only on a menu for which same_rows() holds.
void write_rows(QMenu& menu, const std::vector<ui::MenuRow>& rows);

}  // namespace tavrin::launcher::app

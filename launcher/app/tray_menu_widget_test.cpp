#include "launcher/app/tray_menu_widget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "launcher/ui/testing/view_harness.h"

namespace tavrin::launcher::app {
namespace {

// Every menu alive in the application.
qsizetype live_menus() {
  qsizetype count = 0;
  for (QWidget* widget : QApplication::allWidgets()) count += qobject_cast<QMenu*>(widget) != nullptr;
  return count;
}

ui::MenuSnapshot two_accounts(bool signed_in, bool folder) {
  return {.play_label = "Enter world",
          .play_enabled = true,
          .accounts = {{"a", "Aria", signed_in}, {"b", "Tom & Jerry", false}},
          .game_folder_enabled = folder,
          .add_account_enabled = true,
          .switch_enabled = true,
          .sign_out_enabled = signed_in};
}

QAction* row(const QMenu& menu, const QString& id) {
  for (QAction* action : menu.actions()) {
    if (action->data().toString() == id) return action;
    if (action->menu() != nullptr) {
      if (QAction* found = row(*action->menu(), id)) return found;
    }
  }
  return nullptr;
}

// Each build leaves only its own menus behind: the accounts submenu of the
// build before goes with it.
TEST(TrayMenuWidget, ARebuildLeavesNoSubmenuOfTheOneBefore) {
  ui::testing::ensure_gui_application();
  QMenu menu;
  build_tray_menu(menu, ui::menu_rows(two_accounts(true, true), ui::MenuTarget::Tray), {});
  const qsizetype menus = live_menus();
  const qsizetype rows = menu.findChildren<QAction*>().size();  // the submenu's included
  EXPECT_EQ(menu.findChildren<QMenu*>().size(), 1);             // the accounts
  for (int i = 0; i < 10; ++i) {
    build_tray_menu(menu, ui::menu_rows(two_accounts(i % 2 == 0, i % 3 == 0), ui::MenuTarget::Tray), {});
  }
  build_tray_menu(menu, ui::menu_rows(two_accounts(true, true), ui::MenuTarget::Tray), {});
  EXPECT_EQ(live_menus(), menus);
  EXPECT_EQ(menu.findChildren<QMenu*>().size(), 1);
  EXPECT_EQ(menu.findChildren<QAction*>().size(), rows);

  // Without saved accounts there is no submenu at all.
  build_tray_menu(menu, ui::menu_rows({}, ui::MenuTarget::Tray), {});
  EXPECT_EQ(live_menus(), menus - 1);
  EXPECT_TRUE(menu.findChildren<QMenu*>().empty());
  ASSERT_NE(row(menu, "account-add"), nullptr);
}

// A change that keeps the rows' shape is written into the menu in place; one
// that adds or removes rows is not the same shape.
TEST(TrayMenuWidget, RowsOfTheSameShapeAreWrittenInPlace) {
  ui::testing::ensure_gui_application();
  QMenu menu;
  build_tray_menu(menu, ui::menu_rows(two_accounts(true, false), ui::MenuTarget::Tray), {});
  QAction* folder = row(menu, "action:folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_FALSE(folder->isEnabled());

  const auto folder_found = ui::menu_rows(two_accounts(true, true), ui::MenuTarget::Tray);
  ASSERT_TRUE(same_rows(menu, folder_found));
  write_rows(menu, folder_found);
  EXPECT_EQ(row(menu, "action:folder"), folder);
  EXPECT_TRUE(folder->isEnabled());
  EXPECT_EQ(row(menu, "account-switch:b")->text(), "Tom && Jerry");  // shown as written

  // Signed out: the sign-out row goes, so the submenu's shape differs.
  EXPECT_FALSE(same_rows(menu, ui::menu_rows(two_accounts(false, true), ui::MenuTarget::Tray)));
  EXPECT_FALSE(same_rows(menu, ui::menu_rows({}, ui::MenuTarget::Tray)));
}

}  // namespace
}  // namespace tavrin::launcher::app

/*
 * Keeps a QMenu in step with a list of tray rows. A full build deletes the old content and adds an
 * action per row, with the id of a plain row stored as the action's data. For a change that keeps
 * the shape, the stored ids are compared with the new rows and the existing actions get new labels
 * and states. Rows and actions are paired by position, and submenus are handled by recursion.
 */
#include "launcher/app/tray_menu_widget.h"

#include <QAction>
#include <QMenu>

#include "launcher/ui/home/tray_menu.h"
#include "launcher/ui/shell/tray_icon.h"

namespace tavrin::launcher::app {

namespace {

// A label as written: the menu would take a single "&" (an account named
// "Tom & Jerry") as the mark of a keyboard accelerator.
QString menu_label(const std::string& label) {
  return QString::fromStdString(label).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void fill_menu(QMenu& menu, const std::vector<ui::MenuRow>& rows, const ui::AppCommandSender& sender) {
  for (const ui::MenuRow& row : rows) {
    switch (row.kind) {
      case ui::MenuRowKind::Separator:
        menu.addSeparator();
        break;
      case ui::MenuRowKind::Submenu:
        // A child of `menu`: it goes with the menu's next build.
        fill_menu(*menu.addMenu(menu_label(row.label)), row.children, sender);
        break;
      default: {
        QAction* action = menu.addAction(menu_label(row.label));
        action->setData(QString::fromStdString(row.id));
        action->setEnabled(row.enabled);
        // Only a checkable action shows a check mark, so `checked` on a row with any other id has
        // no visible effect.
        action->setCheckable(row.id.starts_with("account-switch:"));
        action->setChecked(row.checked);
        if (row.id == "show") {
          if (auto icon = ui::tray_icon_image(32)) action->setIcon(QIcon(QPixmap::fromImage(*icon)));
        }
        // The id and the sender are captured by value, since a click can come long after the
        // caller's rows are gone. When the id parses to no command, the click sends nothing.
        QObject::connect(action, &QAction::triggered, &menu, [sender, id = row.id] {
          if (auto command = ui::parse_tray_event(id)) sender.send(std::move(*command));
        });
        break;
      }
    }
  }
}

}  // namespace

void build_tray_menu(QMenu& menu, const std::vector<ui::MenuRow>& rows, const ui::AppCommandSender& sender) {
  // clear() deletes the rows the menu owns, but not the submenus addMenu
  // made: they are the menu's children, each with its own rows.
  const QList<QMenu*> submenus = menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
  menu.clear();
  // Deleting a submenu takes its rows and nested submenus with it, so the direct children are
  // enough. Any QAction pointer kept from before the build is dangling after this.
  qDeleteAll(submenus);
  fill_menu(menu, rows, sender);
}

bool same_rows(const QMenu& menu, const std::vector<ui::MenuRow>& rows) {
  const QList<QAction*> actions = menu.actions();
  if (actions.size() != static_cast<qsizetype>(rows.size())) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const QAction* action = actions[static_cast<qsizetype>(i)];
    const ui::MenuRow& row = rows[i];
    switch (row.kind) {
      case ui::MenuRowKind::Separator:
        if (!action->isSeparator()) return false;
        break;
      case ui::MenuRowKind::Submenu:
        if (action->menu() == nullptr || !same_rows(*action->menu(), row.children)) return false;
        break;
      default:
        // Label, enabled and checked are left out of the comparison on purpose: they are what
        // write_rows() can change in place.
        if (action->isSeparator() || action->menu() != nullptr ||
            action->data().toString() != QString::fromStdString(row.id)) {
          return false;
        }
        break;
    }
  }
  return true;
}

void write_rows(QMenu& menu, const std::vector<ui::MenuRow>& rows) {
  const QList<QAction*> actions = menu.actions();
  for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(actions.size()); ++i) {
    QAction* action = actions[static_cast<qsizetype>(i)];
    const ui::MenuRow& row = rows[i];
    switch (row.kind) {
      case ui::MenuRowKind::Separator:
        break;
      case ui::MenuRowKind::Submenu:
        action->setText(menu_label(row.label));
        if (action->menu() != nullptr) write_rows(*action->menu(), row.children);
        break;
      default:
        action->setText(menu_label(row.label));
        action->setEnabled(row.enabled);
        // setChecked() does not emit triggered, so writing the state here sends no command.
        action->setChecked(row.checked);
        break;
    }
  }
}

}  // namespace tavrin::launcher::app

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Ui

// The home screen's right-click menu (the same rows as the tray's), or the
// one-row copy menu after a right press on the e-mail line. Its rows are
// taken from the model when it opens; a choice reports the row's id.
MenuPopup {
    id: menu

    required property LauncherModel launcherModel
    property var rows: []
    property var submenuRows: []

    // Where the menu was asked for; it stays inside the frame as its rows
    // lay out.
    property point anchorPoint
    readonly property point placed: ViewKit.popupPosition(anchorPoint, Qt.size(width, implicitHeight), area)

    function openAt(item, px, py) {
        rows = launcherModel.contextMenuRows();
        submenu.close();
        anchorPoint = item.mapToItem(Overlay.overlay, px, py);
        open();
    }

    // The open menu follows the launcher's state (the game folder appearing,
    // a sign-in ending); a submenu of the old rows closes.
    Connections {
        target: menu.launcherModel
        enabled: menu.opened

        function onContextMenuChanged(changed) {
            submenu.close();
            menu.rows = changed;
        }
    }

    function openSubmenu(row, source) {
        submenuRows = row.children;
        submenu.rowBox = source.mapToItem(Overlay.overlay, 0, -4, source.width, source.height);
        submenu.open();
    }

    function trigger(row, source) {
        if (row.kind === "submenu") {
            openSubmenu(row, source);
        } else if (row.enabled && row.id !== "") {
            submenu.close();
            close();
            launcherModel.chooseMenuItem(row.id);
        }
    }

    // The pointer on a row of the menu: the submenu's row opens it, as a
    // submenu opens; any other row closes it.
    function hover(row, source) {
        if (row.kind === "submenu")
            openSubmenu(row, source);
        else
            submenu.close();
    }

    // The rows, each as wide as the menu; the menu is as wide as its widest
    // row (implicitWidth), at least its minimum.
    component Rows: ColumnLayout {
        id: column

        property var model: []

        signal rowTriggered(var row, Item source)
        signal rowHovered(var row, Item source)

        spacing: 0

        // qmllint disable unqualified
        Repeater {
            model: column.model

            Loader {
                id: entry

                required property var modelData

                Layout.fillWidth: true
                sourceComponent: entry.modelData.kind === "separator" ? separatorRow : itemRow

                Component {
                    id: separatorRow

                    MenuDivider {}
                }

                Component {
                    id: itemRow

                    MenuRowItem {
                        id: menuRow

                        objectName: entry.modelData.id !== "" ? "menu:" + entry.modelData.id
                            : "menu-" + entry.modelData.kind
                        label: entry.modelData.label
                        detail: entry.modelData.detail
                        checked: entry.modelData.checked
                        enabled: entry.modelData.enabled
                        bold: entry.modelData.kind === "game"
                        hasSubmenu: entry.modelData.kind === "submenu"
                        iconSize: entry.modelData.kind === "game" ? 28 : 18
                        icon: ViewKit.picture(entry.modelData.icon)
                        pictureSlot: entry.modelData.pictureSlot
                        onTriggered: column.rowTriggered(entry.modelData, menuRow)
                        onHoveredChanged: if (hovered) column.rowHovered(entry.modelData, menuRow)
                    }
                }
            }
        }
        // qmllint enable unqualified
    }

    objectName: "context-menu"
    x: placed.x
    y: placed.y
    minimumWidth: 260
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: {
        submenu.close();
        launcherModel.contextMenuClosed();
    }

    background: Rectangle {
        color: "#15161C"
        border.color: "#594424"
        radius: 3
    }

    contentItem: Rows {
        model: menu.rows
        onRowTriggered: (row, source) => menu.trigger(row, source)
        onRowHovered: (row, source) => menu.hover(row, source)
    }

    MenuPopup {
        id: submenu

        // The box of the row that opened it: the submenu opens beside it.
        property rect rowBox
        readonly property point placed: ViewKit.submenuPosition(rowBox, Qt.size(width, implicitHeight), area)

        objectName: "accounts-submenu"
        x: placed.x
        y: placed.y
        minimumWidth: 220
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

        contentItem: Rows {
            model: menu.submenuRows
            onRowTriggered: (row, source) => menu.trigger(row, source)
        }
    }
}

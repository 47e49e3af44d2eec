import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The home screen's right-click menu (the same rows as the tray's), or the
// one-row copy menu after a right press on the e-mail line. Its rows are
// taken from the model when it opens; a choice reports the row's id.
Popup {
    id: menu

    required property LauncherModel launcherModel
    property var rows: []
    property var submenuRows: []

    // Where the menu was asked for; it stays inside the window as its rows
    // lay out.
    property point anchorPoint
    readonly property point placed: ViewKit.popupPosition(anchorPoint, Qt.size(width, implicitHeight),
        Qt.size(Overlay.overlay?.width ?? 0, Overlay.overlay?.height ?? 0))

    function openAt(item, px, py) {
        rows = launcherModel.contextMenuRows();
        submenu.close();
        anchorPoint = item.mapToItem(Overlay.overlay, px, py);
        open();
    }

    function trigger(row, source) {
        if (row.kind === "submenu") {
            submenuRows = row.children;
            const point = source.mapToItem(Overlay.overlay, source.width, -4);
            submenu.anchorPoint = point;
            submenu.open();
        } else if (row.enabled && row.id !== "") {
            submenu.close();
            close();
            launcherModel.chooseMenuItem(row.id);
        }
    }

    component Rows: Column {
        id: column

        property var model: []

        signal rowTriggered(var row, Item source)

        // qmllint disable unqualified
        Repeater {
            model: column.model

            Loader {
                id: entry

                required property var modelData

                width: column.width
                sourceComponent: entry.modelData.kind === "separator" ? separatorRow : itemRow

                Component {
                    id: separatorRow

                    Item {
                        height: 9

                        Rectangle {
                            anchors.centerIn: parent
                            width: parent.width - 8
                            height: 1
                            color: "#3A3122"
                        }
                    }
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
                        icon: entry.modelData.icon.indexOf("/") > 0 ? ViewKit.picture(entry.modelData.icon) : ""
                        glyph: ({ "folder": "\u25A4", "plus": "+", "copy": "\u29C9" })[entry.modelData.icon] ?? ""
                        onTriggered: column.rowTriggered(entry.modelData, menuRow)
                    }
                }
            }
        }
        // qmllint enable unqualified
    }

    objectName: "context-menu"
    parent: Overlay.overlay
    x: placed.x
    y: placed.y
    width: 260
    padding: 4
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: submenu.close()

    background: Rectangle {
        color: "#15161C"
        border.color: "#594424"
        radius: 3
    }

    contentItem: Rows {
        model: menu.rows
        onRowTriggered: (row, source) => menu.trigger(row, source)
    }

    Popup {
        id: submenu

        property point anchorPoint
        readonly property point placed: ViewKit.popupPosition(anchorPoint, Qt.size(width, implicitHeight),
            Qt.size(Overlay.overlay?.width ?? 0, Overlay.overlay?.height ?? 0))

        objectName: "accounts-submenu"
        parent: Overlay.overlay
        x: placed.x
        y: placed.y
        width: 220
        padding: 4
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

        background: Rectangle {
            color: "#15161C"
            border.color: "#594424"
            radius: 3
        }

        contentItem: Rows {
            model: menu.submenuRows
            onRowTriggered: (row, source) => menu.trigger(row, source)
        }
    }
}

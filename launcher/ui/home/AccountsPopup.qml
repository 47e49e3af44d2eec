import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Ui

// The popup of the Accounts button: the saved accounts (the active one
// checked), then, when signed in, the two ways to add one. Drawn at the
// window's own sizes, not the scaled design. As wide as its widest row
// between 260 and 320; it opens below the button and stays inside the
// window's frame: when the accounts do not fit, they scroll under a scroll
// bar and the two add rows stay in sight.
MenuPopup {
    id: popup

    required property LauncherModel launcherModel
    // The height the popup may take below the button.
    property real room: 0

    function openBelow(item) {
        const point = item.mapToItem(Overlay.overlay, item.width / 2, item.height + 4);
        x = Math.max(area.x + ViewKit.menuMargin, Math.min(point.x - width / 2,
            area.x + area.width - width - ViewKit.menuMargin));
        y = point.y;
        room = area.y + area.height - point.y - ViewKit.menuMargin;
        open();
    }

    objectName: "accounts-popup"
    minimumWidth: 260
    maximumWidth: 320
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // The popup's one child, so the popup takes its implicit size.
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: list

            objectName: "accounts-list"
            Layout.fillWidth: true
            Layout.preferredWidth: accountRows.implicitWidth + (bar.visible ? bar.width : 0)
            Layout.preferredHeight: Math.min(accountRows.implicitHeight,
                Math.max(0, popup.room - popup.topPadding - popup.bottomPadding
                    - (addRows.visible ? addRows.implicitHeight : 0)))
            contentWidth: width
            contentHeight: accountRows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ListScrollBar {
                id: bar

                objectName: "accounts-scroll-bar"
                visible: list.contentHeight > list.height
            }

            ColumnLayout {
                id: accountRows

                width: list.width - (bar.visible ? bar.width : 0)
                spacing: 0

                // qmllint disable unqualified
                Repeater {
                    model: popup.launcherModel.accounts

                    MenuRowItem {
                        id: accountRow

                        required property string subject
                        required property string name
                        required property string running
                        required property bool active

                        objectName: "account-row-" + accountRow.subject
                        Layout.fillWidth: true
                        label: accountRow.name
                        detail: accountRow.subject
                        note: accountRow.running
                        checked: accountRow.active
                        onTriggered: {
                            popup.close();
                            if (!accountRow.active)
                                popup.launcherModel.switchAccount(accountRow.subject);
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }

        ColumnLayout {
            id: addRows

            Layout.fillWidth: true
            visible: popup.launcherModel.accountsAddRows
            spacing: 0

            MenuDivider {
                Layout.fillWidth: true
            }

            MenuRowItem {
                objectName: "account-add"
                Layout.fillWidth: true
                label: popup.launcherModel.texts["account-add"] ?? ""
                onTriggered: {
                    popup.close();
                    popup.launcherModel.startBrowserSignIn();
                }
            }

            MenuRowItem {
                objectName: "account-add-code"
                Layout.fillWidth: true
                label: popup.launcherModel.texts["account-add-code"] ?? ""
                onTriggered: {
                    popup.close();
                    popup.launcherModel.startDeviceSignIn();
                }
            }
        }
    }
}

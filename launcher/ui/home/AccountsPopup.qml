import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The popup of the Accounts button: the saved accounts (the active one
// checked), then, when signed in, the two ways to add one. Drawn at the
// window's own sizes, not the scaled design.
Popup {
    id: popup

    required property LauncherModel launcherModel

    function openBelow(item) {
        const point = item.mapToItem(Overlay.overlay, item.width / 2, item.height + 4);
        x = Math.max(8, Math.min(point.x - width / 2, Overlay.overlay.width - width - 8));
        y = point.y;
        open();
    }

    objectName: "accounts-popup"
    parent: Overlay.overlay
    width: 280
    padding: 4
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: "#15161C"
        border.color: "#594424"
        radius: 3
    }

    Column {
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
                width: popup.availableWidth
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

        Rectangle {
            visible: popup.launcherModel.accountsAddRows
            width: popup.availableWidth
            height: 9
            color: "transparent"

            Rectangle {
                anchors.centerIn: parent
                width: parent.width - 8
                height: 1
                color: "#3A3122"
            }
        }

        MenuRowItem {
            objectName: "account-add"
            visible: popup.launcherModel.accountsAddRows
            width: popup.availableWidth
            label: popup.launcherModel.texts["account-add"] ?? ""
            onTriggered: {
                popup.close();
                popup.launcherModel.startBrowserSignIn();
            }
        }

        MenuRowItem {
            objectName: "account-add-code"
            visible: popup.launcherModel.accountsAddRows
            width: popup.availableWidth
            label: popup.launcherModel.texts["account-add-code"] ?? ""
            onTriggered: {
                popup.close();
                popup.launcherModel.startDeviceSignIn();
            }
        }
    }
}

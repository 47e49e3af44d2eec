import QtQuick
import Tavrin.Ui

// The account panel: avatar, name and e-mail, badges, the sign-in status,
// the buttons, and the closed-beta line.
Item {
    id: panel

    required property LauncherModel launcherModel
    readonly property var view: launcherModel.accountPanel

    objectName: "account-panel"
    x: 1082
    y: 159
    width: 326
    height: 194

    FramedPanel {}

    Item {
        objectName: "avatar"
        x: 28
        y: 34
        width: 63
        height: 63

        Image {
            objectName: "avatar-ring"
            anchors.fill: parent
            source: ViewKit.picture("icons/avatar-ring.png")
            mipmap: true
        }

        Item {
            id: slot

            anchors.centerIn: parent
            width: 36
            height: 36

            Image {
                id: accountIcon

                anchors.fill: parent
                source: ViewKit.picture("icons/account.png")
                visible: avatar.status !== Image.Ready
                mipmap: true
            }

            // The avatar file, covering the slot and clipped to a circle.
            Image {
                id: avatar

                source: ViewKit.file(panel.view.avatarFile)
                asynchronous: true
                visible: false
                onStatusChanged: circle.requestPaint()
            }

            Canvas {
                id: circle

                anchors.fill: parent
                visible: avatar.status === Image.Ready
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    if (avatar.status !== Image.Ready)
                        return;
                    const side = Math.min(avatar.sourceSize.width, avatar.sourceSize.height);
                    ctx.beginPath();
                    ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI);
                    ctx.clip();
                    ctx.drawImage(avatar, (avatar.sourceSize.width - side) / 2, (avatar.sourceSize.height - side) / 2,
                                  side, side, 0, 0, width, height);
                }
            }
        }

        Image {
            objectName: "online-dot"
            x: parent.width - 1 - width
            y: parent.height - 1 - height
            width: 14
            height: 14
            visible: panel.view.onlineDot
            source: ViewKit.picture("icons/status-online.png")
            mipmap: true
        }
    }

    Column {
        objectName: "name-box"
        x: 104
        y: 34 + (63 - height) / 2
        width: 194
        spacing: 3

        Text {
            objectName: "account-name"
            width: parent.width
            visible: text !== ""
            text: panel.view.mainLine
            textFormat: Text.PlainText
            font.family: "Liberation Serif"
            font.pixelSize: 20
            lineHeight: 22
            lineHeightMode: Text.FixedHeight
            color: "#ECDBB7"
            elide: Text.ElideRight
        }

        Text {
            objectName: "account-email"
            width: parent.width
            visible: text !== ""
            text: panel.view.emailLine
            textFormat: Text.PlainText
            font.family: "Liberation Sans"
            font.pixelSize: 11
            color: "#A49B89"
            elide: Text.ElideRight

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                // Remember the button for the menu the press opens, and let
                // the press go on to the screen's menu.
                onPressed: mouse => {
                    panel.launcherModel.emailLinePressed(mouse.button === Qt.RightButton);
                    mouse.accepted = false;
                }
            }
        }

        Text {
            objectName: "account-status"
            width: parent.width
            visible: panel.view.hasStatus
            text: panel.view.statusText
            textFormat: Text.PlainText
            font.family: "Liberation Sans"
            font.pixelSize: 10
            color: panel.view.statusColour
            elide: Text.ElideRight
        }
    }

    // A wrapping row whose every line is centred; the kit measures the pills.
    Item {
        id: badgeRow

        readonly property font pillFont: Qt.font({ family: "Liberation Sans", pixelSize: 9 })
        readonly property var pills: ViewKit.pillRow(panel.view.badgeTexts, pillFont, 6, 3, width, 14)

        objectName: "badges"
        x: 28
        y: 105
        width: 270
        height: 31
        visible: panel.view.badges.length > 0

        // qmllint disable unqualified
        Repeater {
            model: panel.view.badges

            Rectangle {
                id: badge

                required property var modelData
                required property int index
                readonly property var pill: badgeRow.pills[index] ?? { "x": 0, "y": 0, "width": 0 }

                x: pill.x
                y: pill.y
                width: pill.width
                height: 14
                radius: 7
                border.width: 1
                border.color: modelData.style === 2 ? "#705932" : modelData.colour
                color: modelData.style === 2 ? "#1A1710"
                    : modelData.style === 1 ? modelData.colour
                    : Qt.rgba(Qt.color(modelData.colour).r, Qt.color(modelData.colour).g,
                              Qt.color(modelData.colour).b, 0.18)

                Text {
                    anchors.centerIn: parent
                    text: badge.modelData.text
                    textFormat: Text.PlainText
                    font: badgeRow.pillFont
                    color: badge.modelData.style === 2 ? "#A49B89"
                        : badge.modelData.style === 1 ? "#241B0F" : badge.modelData.colour
                }
            }
        }
        // qmllint enable unqualified
    }

    Row {
        objectName: "account-buttons"
        x: 28 + (270 - width) / 2
        y: 139
        height: 28
        spacing: 14

        Repeater {
            model: panel.view.buttons

            TintedLabel {
                id: accountButton

                required property var modelData

                objectName: modelData.id
                anchors.verticalCenter: parent.verticalCenter
                // The label and the Accounts chevron, 4 apart.
                spacing: 4
                text: modelData.label
                accessibleName: modelData.accessibleName
                primary: modelData.primary
                enabled: modelData.enabled
                onClicked: {
                    switch (modelData.id) {
                    case "sign-in": panel.launcherModel.startBrowserSignIn(); break;
                    case "sign-in-device": panel.launcherModel.startDeviceSignIn(); break;
                    case "sign-in-cancel": panel.launcherModel.cancelSignIn(); break;
                    case "sign-out": panel.launcherModel.signOut(); break;
                    case "accounts": accountsPopup.openBelow(accountButton); break;
                    }
                }

                Image {
                    objectName: "accounts-chevron"
                    visible: accountButton.modelData.id === "accounts"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    source: ViewKit.picture("icons/chevron-down.png")
                    sourceSize.width: 24
                    sourceSize.height: 24
                    opacity: accountButton.enabled ? 1 : 0.45
                    smooth: true
                }
            }
        }
    }

    Item {
        objectName: "beta-line"
        x: 28
        y: 170
        width: 270
        height: 12
        visible: panel.view.hasBeta

        Text {
            anchors.left: parent.left
            anchors.right: betaLink.visible ? betaLink.left : parent.right
            anchors.rightMargin: betaLink.visible ? 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            text: panel.view.betaText
            textFormat: Text.PlainText
            font.family: "Liberation Sans"
            font.pixelSize: 10
            color: "#A49B89"
            elide: Text.ElideRight
        }

        Text {
            id: betaLink

            objectName: "beta-link"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: panel.view.betaLinkUrl !== ""
            text: panel.view.betaLinkLabel
            textFormat: Text.PlainText
            font.family: "Liberation Sans"
            font.pixelSize: 10
            font.underline: betaMouse.containsMouse
            color: "#D0B984"
            Accessible.role: Accessible.Link
            Accessible.name: text

            MouseArea {
                id: betaMouse

                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: panel.launcherModel.openLink(panel.view.betaLinkUrl)
            }
        }
    }

    AccountsPopup {
        id: accountsPopup

        launcherModel: panel.launcherModel
    }
}

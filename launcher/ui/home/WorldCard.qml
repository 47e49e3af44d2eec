import QtQuick
import Tavrin.Ui

// One world's card: its face (selected, hovered or normal), its art, its
// name, its availability and the "Selected" tag. Clicking selects the world;
// while a save runs the cards ignore clicks.
Item {
    id: card

    required property LauncherModel launcherModel
    required property string worldId
    required property string name
    required property string face
    required property string art
    required property string availabilityWord
    required property string availabilityIcon
    required property bool selected
    required property string tag
    required property string tooltip
    required property bool clickable

    objectName: worldId
    width: 128
    height: column.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: tooltip

    PlainToolTip {
        objectName: "world-tooltip"
        text: card.tooltip
        visible: mouse.containsMouse
    }

    Column {
        id: column

        width: 128
        spacing: 4

        Item {
            width: 128
            height: 99

            Image {
                width: 128
                height: 96
                source: ViewKit.picture(card.face)
                mipmap: true
            }

            PictureBox {
                x: 11
                y: 10
                width: 106
                height: 76
                source: ViewKit.picture(card.art)
            }
        }

        // Centred in the card's 128 and clipped there: a longer name is cut
        // at both ends; the tooltip holds it whole.
        Text {
            objectName: "world-name"
            width: 128
            clip: true
            text: card.name
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.family: "Liberation Serif"
            font.pixelSize: 19
            font.letterSpacing: 1
            lineHeight: 1.3 * 19
            lineHeightMode: Text.FixedHeight
            color: "#E6D4A2"
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 3

            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                source: ViewKit.picture(card.availabilityIcon)
                mipmap: true
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: card.availabilityWord
                textFormat: Text.PlainText
                font.family: "Liberation Sans"
                font.pixelSize: 10
                lineHeight: 12
                lineHeightMode: Text.FixedHeight
                color: "#A7B994"
            }
        }

        Item {
            width: 128
            height: tagBox.height + 5

            Rectangle {
                id: tagBox

                y: 5
                anchors.horizontalCenter: parent.horizontalCenter
                width: tagText.implicitWidth + 14
                height: tagText.implicitHeight + 6
                radius: 2
                color: "transparent"
                border.width: 1
                border.color: card.selected ? "#675335" : "transparent"

                Text {
                    id: tagText

                    anchors.centerIn: parent
                    text: card.tag
                    textFormat: Text.PlainText
                    font.family: "Liberation Sans"
                    font.pixelSize: 8
                    color: "#BBA16A"
                }
            }
        }
    }

    MouseArea {
        id: mouse

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: card.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onEntered: card.launcherModel.hoverWorld(card.worldId)
        onExited: card.launcherModel.leaveWorld(card.worldId)
        onClicked: if (card.clickable) card.launcherModel.selectWorld(card.worldId)
    }
}

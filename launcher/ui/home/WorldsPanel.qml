import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The worlds panel: one card per game world, the chosen one marked, in a
// row that scrolls sideways when the cards do not fit.
Item {
    id: panel

    required property LauncherModel launcherModel

    objectName: "worlds-panel"
    x: 1082
    y: 370
    width: 326
    height: 298

    FramedPanel {}

    Item {
        x: 28
        y: 34
        width: 270
        height: 22.1

        StyledText {
            anchors.centerIn: parent
            text: panel.launcherModel.texts["servers-title"] ?? ""
            size: 17
            tracking: 2
            colour: "#E6BF47"
        }
    }

    Text {
        x: 28
        y: 63.1
        width: 270
        height: 15
        text: panel.launcherModel.texts["servers-subtitle"] ?? ""
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        font.family: "Liberation Serif"
        font.pixelSize: 12
        color: "#BCAB8A"
        elide: Text.ElideRight
    }

    Text {
        objectName: "servers-status"
        x: 28
        y: 90.1 + 70
        width: 270
        visible: text !== ""
        text: panel.launcherModel.worldsPlaceholder
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.family: "Liberation Sans"
        font.pixelSize: 12
        color: "#AE9D7C"
    }

    // The cards scroll sideways: dragged, by the scroll bar under them
    // (always there while some card is out of sight) or by the mouse wheel,
    // a card a notch. A card's hover changes its look in place, so the row
    // never jumps back.
    ListView {
        id: cards

        objectName: "server-cards"
        x: 28
        y: 90.1
        width: 270
        // The card area, and under it the scroll bar's lane.
        height: 169 + 7
        visible: panel.launcherModel.worldsPlaceholder === ""
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: panel.launcherModel.worlds
        // The selected world's card is brought into sight (at start, when
        // it is not among the first two); the row moves for nothing else.
        currentIndex: panel.launcherModel.selectedWorldIndex
        highlightMoveDuration: 0
        // In the panel's gold on a dark track, where the player sees it.
        ScrollBar.horizontal: ListScrollBar {
            id: cardsBar

            objectName: "server-cards-scroll-bar"
            height: 4
            padding: 0
            visible: size < 1
            contentItem: Rectangle {
                implicitHeight: 4
                radius: 2
                color: cardsBar.pressed || cardsBar.hovered ? "#D0B984" : "#A1823D"
            }
            background: Rectangle {
                radius: 2
                color: "#262118"
            }
        }

        WheelHandler {
            target: null
            onWheel: event => cards.contentX = ViewKit.sidewaysScroll(cards.contentX, event.angleDelta,
                128 + cards.spacing, cards.contentWidth, cards.width)
        }

        // qmllint disable unqualified
        delegate: WorldCard {
            launcherModel: panel.launcherModel
        }
        // qmllint enable unqualified
    }

    Text {
        x: 28
        y: 269.1
        width: 270
        height: 12.6
        text: panel.launcherModel.texts["servers-remembered"] ?? ""
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        font.family: "Liberation Serif"
        font.pixelSize: 9
        lineHeight: 12.6
        lineHeightMode: Text.FixedHeight
        color: "#AE9D7C"
        elide: Text.ElideRight
    }
}

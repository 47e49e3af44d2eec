import QtQuick

// The button of the small secondary windows: a framed dark box with a gold
// label that brightens under the pointer.
Rectangle {
    id: button

    property string label
    readonly property bool hovered: hover.hovered

    signal clicked

    implicitWidth: Math.max(96, text.implicitWidth + 32)
    implicitHeight: 32
    width: implicitWidth
    height: implicitHeight
    radius: 2
    color: tap.pressed ? "#2A2418" : (button.hovered ? "#221E16" : "#1A1D24")
    border.width: 1
    border.color: button.hovered ? "#E6BF47" : "#8A7A55"

    Text {
        id: text

        anchors.centerIn: parent
        text: button.label
        textFormat: Text.PlainText
        color: "#F0DFC5"
        font.family: "Liberation Sans"
        font.pixelSize: 14
        font.letterSpacing: 1
    }

    HoverHandler {
        id: hover

        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        id: tap

        onTapped: button.clicked()
    }
}

import QtQuick

// The launcher's text button: a 12-unit label, gold when it works and muted
// when it does not, after an optional icon; a primary one has an outline,
// 8 units of padding and is 24 high. A disabled one is drawn but ignores
// clicks. `hovered` is true while the pointer is over an enabled one; its
// `tooltip`, when it has one, shows then (the button's own pointer area takes
// the hover). The tooltip is named after the button, with "-tooltip" appended.
Item {
    id: button

    property string text
    property string accessibleName: text
    property bool primary: false
    property bool muted: false
    property real size: 12
    property string family: "Liberation Serif"
    property string icon
    property real iconSize: 26
    property string tooltip
    // Between the icon, the label and what the caller adds after it.
    property alias spacing: row.spacing
    default property alias extra: row.data
    readonly property bool hovered: mouse.containsMouse

    signal clicked

    implicitWidth: row.implicitWidth + (primary ? 16 : 0)
    implicitHeight: Math.max(primary ? 24 : 0, row.implicitHeight)
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: button.accessibleName
    Accessible.onPressAction: if (button.enabled) button.clicked()

    Rectangle {
        anchors.fill: parent
        visible: button.primary
        radius: 2
        color: mouse.pressed ? "#2E2618" : mouse.containsMouse ? "#262015" : "#1A1710"
        border.color: "#705932"
        border.width: 1
    }

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 6

        Image {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.icon !== ""
            width: button.iconSize
            height: button.iconSize
            source: button.icon
            mipmap: true
            opacity: button.enabled ? 1 : 0.45
        }

        Text {
            id: label

            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font.family: button.family
            font.pixelSize: button.size
            color: !button.enabled ? "#7D7462"
                : button.muted ? (mouse.containsMouse ? "#C9BDA5" : "#A49B89")
                : (mouse.containsMouse && !button.primary ? "#E6CF9A" : "#D0B984")
        }
    }

    PlainToolTip {
        objectName: button.objectName + "-tooltip"
        text: button.tooltip
        visible: button.hovered && button.tooltip !== ""
    }

    MouseArea {
        id: mouse

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}

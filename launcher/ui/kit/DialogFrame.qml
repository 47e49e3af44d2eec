import QtQuick

// The frame of every secondary window (device sign-in, patch notes, bug
// report, settings): a thin gold line, the window header, and the content
// below it, clipped. The frame takes the keyboard focus when it first shows.
FocusScope {
    id: frame

    property alias title: header.title
    property alias maximizeAllowed: header.maximizeAllowed
    property alias minimizeLabel: header.minimizeLabel
    property alias maximizeLabel: header.maximizeLabel
    property alias closeLabel: header.closeLabel
    default property alias content: body.data

    objectName: "dialog-frame"
    anchors.fill: parent
    focus: true
    Component.onCompleted: forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: "#0F1117"
        border.color: "#594424"
        border.width: 1
    }

    WindowHeader {
        id: header

        x: 1
        y: 1
        width: frame.width - 2
    }

    Item {
        id: body

        objectName: "dialog-body"
        x: 1
        y: header.y + header.height
        width: frame.width - 2
        height: Math.max(0, frame.height - y - 1)
        clip: true
    }
}

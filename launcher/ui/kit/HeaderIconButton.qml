import QtQuick

// A window button of a header: its icon at 26 x 26 units; the label is its
// accessible name. Its presses never reach the header strip behind it.
Item {
    id: button

    property string icon
    property string label
    property real factor: 1

    signal clicked

    width: 36 * factor
    height: 36 * factor

    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.onPressAction: button.clicked()

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: mouse.pressed ? "#2A2418" : "#1E1B14"
        visible: mouse.containsMouse
    }

    Image {
        anchors.centerIn: parent
        width: 26 * button.factor
        height: 26 * button.factor
        source: button.icon
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }

    MouseArea {
        id: mouse

        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}

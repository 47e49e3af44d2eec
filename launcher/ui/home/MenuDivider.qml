import QtQuick

// The thin line between two groups of a menu's rows.
Item {
    implicitHeight: 9

    Rectangle {
        anchors.centerIn: parent
        width: parent.width - 8
        height: 1
        color: "#3A3122"
    }
}

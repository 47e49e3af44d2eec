import QtQuick
import QtQuick.Controls

// A row of a menu that picks one of several (the language, the graphics
// API): a round mark beside the chosen one only, never a check box. The
// mark is drawn, not a character, so no font has to hold it.
MenuItem {
    id: item

    checkable: true

    indicator: Item {
        x: item.mirrored ? item.width - width - item.rightPadding : item.leftPadding
        y: item.topPadding + (item.availableHeight - height) / 2
        implicitWidth: 28
        implicitHeight: 28

        Rectangle {
            objectName: "choice-mark"
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            visible: item.checked
            color: item.palette.highlight
        }
    }
}

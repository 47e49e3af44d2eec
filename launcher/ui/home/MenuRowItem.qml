import QtQuick

// One row of the launcher's popup menus: an optional picture, the label,
// an optional second line and note, a check mark; dimmed when it does not
// work. Sized in the window's own pixels.
Item {
    id: row

    property string label
    property string detail
    property string note
    property string icon
    // Without a picture of its own, the row still keeps the picture's slot
    // (its menu's other rows have one).
    property bool pictureSlot: false
    property bool checked: false
    property bool bold: false
    property bool hasSubmenu: false
    property real iconSize: 18

    // The pointer is over the row.
    readonly property bool hovered: mouse.containsMouse

    signal triggered

    // Wide enough for its longest text: the margins, the check mark, the
    // picture, the texts and the submenu's arrow.
    implicitWidth: content.anchors.leftMargin + checkMark.width + content.spacing
        + (iconSlot.visible ? iconSlot.width + content.spacing : 0)
        + Math.max(labelText.implicitWidth, detailText.implicitWidth, noteText.implicitWidth)
        + (arrow.visible ? content.spacing + arrow.implicitWidth : 0) + content.anchors.rightMargin
    implicitHeight: Math.max(30, content.implicitHeight + 10)
    height: implicitHeight

    Accessible.role: Accessible.MenuItem
    Accessible.name: label
    Accessible.checkable: checked
    Accessible.checked: checked

    Rectangle {
        anchors.fill: parent
        radius: 2
        color: mouse.containsMouse && row.enabled ? "#2A2418" : "transparent"
    }

    Row {
        id: content

        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Text {
            id: checkMark

            anchors.verticalCenter: parent.verticalCenter
            width: 12
            text: row.checked ? "\u2713" : ""
            textFormat: Text.PlainText
            font.family: "Liberation Serif"
            font.pixelSize: 13
            color: "#D0B984"
        }

        // The row's picture; no slot without one, unless the row keeps it.
        Image {
            id: iconSlot

            objectName: "menu-row-icon"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.icon !== "" || row.pictureSlot
            width: row.iconSize
            height: row.iconSize
            opacity: row.enabled ? 1 : 0.45
            source: row.icon
            mipmap: true
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - x - (arrow.visible ? arrow.width + 8 : 0)

            Text {
                id: labelText

                objectName: "menu-row-label"
                width: parent.width
                text: row.label
                textFormat: Text.PlainText
                font.family: "Liberation Sans"
                font.pixelSize: 13
                font.weight: row.bold ? Font.DemiBold : Font.Normal
                color: row.enabled ? "#ECDBB7" : "#7D7462"
                elide: Text.ElideRight
            }
            Text {
                id: detailText

                width: parent.width
                visible: text !== ""
                text: row.detail
                textFormat: Text.PlainText
                font.family: "Liberation Sans"
                font.pixelSize: 10
                color: "#A49B89"
                elide: Text.ElideRight
            }
            Text {
                id: noteText

                width: parent.width
                visible: text !== ""
                text: row.note
                textFormat: Text.PlainText
                font.family: "Liberation Sans"
                font.pixelSize: 10
                color: "#A2B990"
                elide: Text.ElideRight
            }
        }

        Text {
            id: arrow

            anchors.verticalCenter: parent.verticalCenter
            visible: row.hasSubmenu
            text: "\u203A"
            font.family: "Liberation Serif"
            font.pixelSize: 16
            color: "#D0B984"
        }
    }

    MouseArea {
        id: mouse

        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.triggered()
    }
}

import QtQuick
import Tavrin.Ui

// The frame of every secondary window: a 1-pixel border, the header on top
// and the window's content below it, clipped. Escape closes the window (the
// "Dialog" key context); Ctrl+R and F5 check for updates as everywhere.
Rectangle {
    id: root

    required property UiActions uiActions
    // The window's header (window controls); laid out above the content.
    property alias header: headerSlot.data
    default property alias content: body.data

    objectName: "dialogFrame"
    color: "#13151C"
    border.color: "#594424"
    border.width: 1

    Shortcut {
        sequence: "Escape"
        onActivated: root.Window.window.close()
    }

    Shortcut {
        sequences: ["Ctrl+R", "F5"]
        onActivated: root.uiActions.checkUpdates()
    }

    Column {
        anchors.fill: parent
        anchors.margins: 1

        Item {
            id: headerSlot

            objectName: "dialogHeader"
            width: parent.width
            height: childrenRect.height
        }

        Item {
            id: body

            objectName: "dialogBody"
            width: parent.width
            height: Math.max(0, parent.height - headerSlot.height)
            clip: true
        }
    }
}

import QtQuick
import QtQuick.Window
import Tavrin.Ui

// The header of every secondary window: its title in tracked capitals and
// the window buttons. A press on the row moves the window; a double press
// maximizes or restores it only where the window allows it.
Item {
    id: header

    property string title
    property bool maximizeAllowed: false
    property string minimizeLabel
    property string maximizeLabel
    property string closeLabel

    objectName: "window-header"
    height: 34

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#13151C" }
            GradientStop { position: 1; color: "#0F1117" }
        }
    }

    Rectangle {
        y: header.height - 1
        width: header.width
        height: 1
        color: "#846631"
    }

    WindowDragArea {
        objectName: "window-header-strip"
        anchors.fill: parent
        maximizeAllowed: header.maximizeAllowed
    }

    StyledText {
        objectName: "window-title"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: header.title.toUpperCase()
        size: 10
        tracking: 2.5
        colour: "#D0B779"
        family: "Liberation Sans"
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        HeaderIconButton {
            objectName: "minimize"
            factor: 0.8
            icon: ViewKit.picture("icons/minimize.png")
            label: header.minimizeLabel
            onClicked: WindowActions.minimize(header.Window.window)
        }
        HeaderIconButton {
            objectName: "maximize"
            visible: header.maximizeAllowed
            factor: 0.8
            icon: ViewKit.picture("icons/maximize.png")
            label: header.maximizeLabel
            onClicked: WindowActions.toggleMaximized(header.Window.window)
        }
        HeaderIconButton {
            objectName: "close"
            factor: 0.8
            icon: ViewKit.picture("icons/close.png")
            label: header.closeLabel
            onClicked: WindowActions.close(header.Window.window)
        }
    }
}

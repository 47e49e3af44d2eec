import QtQuick
import QtQuick.Window
import Tavrin.Ui

// A secondary window: its frame and content. Opened by open_secondary_window
// (windows.h), which sets its size, minimum and title.
Window {
    id: window

    required property UiActions uiActions
    default property alias content: frame.content
    property alias header: frame.header

    objectName: "dialogWindow"
    color: "#13151C"

    DialogFrame {
        id: frame

        anchors.fill: parent
        uiActions: window.uiActions
    }
}

import QtQuick
import QtQuick.Window
import Tavrin.Ui

// A secondary window: the dialog frame (border, header, Escape closes) around
// its content. Opened by open_secondary_window (windows.h), which sets its
// size, minimum and title. Ctrl+R and F5 check for updates, as everywhere.
Window {
    id: window

    required property UiActions uiActions
    default property alias content: frame.content

    objectName: "dialogWindow"
    color: "#0F1117"

    Shortcut {
        sequences: ["Ctrl+R", "F5"]
        onActivated: window.uiActions.checkUpdates()
    }

    DialogFrame {
        id: frame

        title: window.title
    }
}

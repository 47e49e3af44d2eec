import QtQuick
import QtQuick.Window
import Tavrin.Ui

// A secondary window: the dialog frame (border, header, Escape closes) around
// its content. Opened by open_secondary_window (windows.h), which sets its
// size, minimum and title. Ctrl+R and F5 are the main window's bindings,
// which hold in every window of the launcher.
Window {
    id: window

    default property alias content: frame.content

    objectName: "dialogWindow"
    color: "#0F1117"

    DialogFrame {
        id: frame

        title: window.title
    }
}

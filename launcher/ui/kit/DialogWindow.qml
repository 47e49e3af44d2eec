import QtQuick
import QtQuick.Window
import Tavrin.Ui

// A secondary window: no decorations of the window manager, the dialog frame
// (border, header, Escape closes) around its content, and resize grips on
// its edges. Opened by open_secondary_window (windows.h), which sets its
// size, minimum and title id. Ctrl+R and F5 are the main window's bindings,
// which hold in every window of the launcher.
Window {
    id: window

    // The Fluent id of the title; the title follows the UI language.
    property string titleId
    property bool maximizeAllowed: false
    default property alias content: frame.content

    objectName: "dialogWindow"
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "#0F1117"
    title: WindowTexts.texts[titleId] ?? ""

    DialogFrame {
        id: frame

        title: window.title
        maximizeAllowed: window.maximizeAllowed
        minimizeLabel: WindowTexts.texts["header-minimize"] ?? ""
        maximizeLabel: WindowTexts.texts["header-maximize"] ?? ""
        closeLabel: WindowTexts.texts["header-close"] ?? ""
    }

    ResizeGrips {}
}

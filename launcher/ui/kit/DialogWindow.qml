import QtQuick
import QtQuick.Window
import Tavrin.Ui

// A secondary window: no decorations of the window manager, Escape closes
// it, the dialog frame (border, header) around its content and resize grips
// on its edges. Opened by open_secondary_window (windows.h), which sets its
// size, minimum, title id and the main window it belongs to: a dialog, so
// the window system keeps it above that window. Ctrl+R and F5 are the main
// window's bindings, which hold in every window of the launcher.
Window {
    id: window

    // The Fluent id of the title; the title follows the UI language.
    property string titleId
    property bool maximizeAllowed: false
    default property alias content: frame.content

    objectName: "dialogWindow"
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: "#0F1117"
    // Tooltips in the launcher's colours: the controls' tooltips take the
    // window's palette, never the application's.
    palette.toolTipBase: "#13151C"
    palette.toolTipText: "#D6CBB5"
    title: WindowTexts.texts[titleId] ?? ""

    // Escape closes the window whatever has the focus; an open popup (a
    // dropdown's menu) takes it first.
    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }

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

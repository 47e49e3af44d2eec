import QtQuick
import Tavrin.Ui
import QtQuick.Window

// The main window: the home screen and the game panel's footer on the design
// canvas. The window manager draws no decorations: the home screen's header
// moves, minimizes, maximizes or restores and closes the window, and grips on
// its edges resize it. The program hands in the models that live for the
// whole run.
Window {
    id: window

    required property LauncherModel launcherModel
    required property GamePanelModel gamePanelModel
    required property UiActions uiActions

    objectName: "mainWindow"
    width: 1440
    height: 810
    minimumWidth: 1024
    minimumHeight: 576
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "#090C10"
    title: "Tavrin"
    // Tooltips in the launcher's colours: the controls' tooltips take the
    // window's palette, never the application's.
    palette.toolTipBase: "#13151C"
    palette.toolTipText: "#D6CBB5"

    // The "Launcher" key context: this window only.
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: window.uiActions.playGame()
    }

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: window.uiActions.openSettings()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.uiActions.dismiss()
    }

    // Bound in every window of the launcher, secondary ones included.
    Shortcut {
        sequences: ["Ctrl+R", "F5"]
        context: Qt.ApplicationShortcut
        onActivated: window.uiActions.checkUpdates()
    }

    DesignCanvas {
        anchors.fill: parent

        HomeScreen {
            launcherModel: window.launcherModel
            footer: GameFooter {
                anchors.fill: parent
                gamePanelModel: window.gamePanelModel
            }
        }
    }

    ResizeGrips {}
}

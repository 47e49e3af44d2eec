import QtQuick
import Tavrin.Ui
import QtQuick.Window

// The main window: the home screen and the game panel's footer on the design
// canvas. The program hands in the two models that live for the whole run.
Window {
    id: window

    required property LauncherModel launcherModel
    required property GamePanelModel gamePanelModel

    objectName: "mainWindow"
    width: 1440
    height: 810
    minimumWidth: 1024
    minimumHeight: 576
    color: "#090C10"
    title: "Tavrin"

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
}

import QtQuick
import Tavrin.Ui

// The home screen's regions (placeholder until they are laid out).
Rectangle {
    required property LauncherModel launcherModel

    objectName: "homeScreen"
    width: 1440
    height: 810
    color: "#13151C"
}

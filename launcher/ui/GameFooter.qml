import QtQuick
import Tavrin.Ui

// The game panel's footer (placeholder until it is laid out).
Item {
    required property GamePanelModel gamePanelModel

    objectName: "gameFooter"
}

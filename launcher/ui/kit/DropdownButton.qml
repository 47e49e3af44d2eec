import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// A dropdown button of the settings window: its label, then the
// chevron-down icon. A click opens its menu just below the button, right
// edges in line (the buttons end their rows), never over the label.
Button {
    id: control

    property Menu menu

    // Room beside the label and the chevron, whatever the style's own padding.
    horizontalPadding: 12

    onClicked: menu?.popup(control, control.width - menu.width, control.height)

    contentItem: Row {
        spacing: 6

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.palette.buttonText
        }

        Image {
            objectName: "chevron"
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            source: ViewKit.picture("icons/chevron-down.png")
            sourceSize.width: 24
            sourceSize.height: 24
            opacity: control.enabled ? 1 : 0.45
            smooth: true
        }
    }
}

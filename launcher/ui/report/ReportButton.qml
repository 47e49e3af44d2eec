import QtQuick
import QtQuick.Controls.Basic

// A button of the report window: gold when it is the window's main action,
// outlined otherwise; dimmed while disabled.
Button {
    id: control

    property bool primary: false

    implicitHeight: 34
    leftPadding: 16
    rightPadding: 16
    font.family: "Liberation Sans"
    font.pixelSize: 14
    font.bold: primary

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.primary ? "#13151C" : "#E8DFCC"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 3
        color: control.primary ? (control.down ? "#C9A43A" : "#E6BF47") : (control.down ? "#262A35" : "#1B1E27")
        border.width: control.primary ? 0 : 1
        border.color: "#A1823D"
    }

    opacity: enabled ? 1.0 : 0.45
}

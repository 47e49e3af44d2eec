import QtQuick
import QtQuick.Layouts
import Tavrin.Ui

// A titled section of the settings and bug report windows: the title in
// small tracked capitals over a thin rule, then the rows the caller puts in
// it, 1 rem apart. A row fills the width with Layout.fillWidth.
ColumnLayout {
    id: block

    readonly property real rem: 16
    property string title

    spacing: block.rem

    Item {
        objectName: "section-title"
        Layout.fillWidth: true
        implicitHeight: heading.height + 0.5 * block.rem + 1

        StyledText {
            id: heading

            text: block.title
            size: 10
            tracking: 2
            colour: "#CCB57D"
            family: "Liberation Sans"
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#A1823D"
            opacity: 0.4
        }
    }
}

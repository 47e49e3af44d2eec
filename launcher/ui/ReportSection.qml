import QtQuick
import QtQuick.Layouts

// A section of the report window: a title in small tracked capitals over a
// thin rule, its rows below.
ColumnLayout {
    id: section

    property string title
    default property alias rows: body.data

    spacing: 8

    Text {
        text: section.title
        color: "#B0A38D"
        font.family: "Liberation Sans"
        font.pixelSize: 10
        font.bold: true
        font.letterSpacing: 1.5
        Layout.fillWidth: true
        elide: Text.ElideRight
    }

    Rectangle {
        color: "#A1823D"
        opacity: 0.6
        implicitHeight: 1
        Layout.fillWidth: true
    }

    ColumnLayout {
        id: body

        spacing: 8
        Layout.fillWidth: true
    }
}

import QtQuick
import Tavrin.Ui

// Tracked text: one cell per character, each followed by the same gap, so
// titles keep their letter spacing in every language. Callers that want
// capitals pass upper-case text.
Row {
    id: styled

    property string text
    property real size: 16
    property real tracking: 0
    property color colour: "#D0B779"
    property string family: "Liberation Serif"

    Repeater {
        model: ViewKit.styledCells(styled.text)

        // qmllint disable unqualified
        Text {
            id: cell

            required property string modelData

            text: cell.modelData
            textFormat: Text.PlainText
            width: cell.implicitWidth + styled.tracking
            font.family: styled.family
            font.pixelSize: styled.size
            lineHeight: 1.3 * styled.size
            lineHeightMode: Text.FixedHeight
            color: styled.colour
        }
        // qmllint enable unqualified
    }
}

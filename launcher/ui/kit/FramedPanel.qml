import QtQuick
import Tavrin.Ui

// The ornamental panel frame: the 384 x 256 frame picture cut into nine
// slices (corners 42 x 38) and drawn with a 16-unit border whatever the
// panel's size. The picture is laid out at the size whose borders are the
// slices' own and scaled down, so every slice keeps its cut exactly.
Item {
    id: frame

    readonly property real border: 16
    readonly property real sliceWidth: 42
    readonly property real sliceHeight: 38

    objectName: "framedPanel"
    anchors.fill: parent

    BorderImage {
        source: ViewKit.picture("ui/panel-frame.png")
        border.left: frame.sliceWidth
        border.right: frame.sliceWidth
        border.top: frame.sliceHeight
        border.bottom: frame.sliceHeight
        horizontalTileMode: BorderImage.Stretch
        verticalTileMode: BorderImage.Stretch
        width: frame.width * frame.sliceWidth / frame.border
        height: frame.height * frame.sliceHeight / frame.border
        transform: Scale {
            xScale: frame.border / frame.sliceWidth
            yScale: frame.border / frame.sliceHeight
        }
    }
}

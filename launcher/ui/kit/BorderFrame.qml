import QtQuick
import Tavrin.Ui

// The decorative frame over the whole canvas: a thin line, the four edges
// tiled with their pictures (centred on each edge) and the four corners.
Item {
    id: frame

    objectName: "decorative-frame"
    anchors.fill: parent

    component Edge: Item {
        id: edge

        property string picture
        property bool alongX: true
        property real tileLength
        property real tileThickness
        readonly property var tiling: ViewKit.edgeTiling(alongX ? width : height, alongX ? height : width,
                                                         tileLength, tileThickness)
        clip: true

        // qmllint disable unqualified
        Repeater {
            model: edge.tiling.count

            Image {
                required property int index

                x: edge.alongX ? edge.tiling.offset + index * edge.tiling.tile : 0
                y: edge.alongX ? 0 : edge.tiling.offset + index * edge.tiling.tile
                width: edge.alongX ? edge.tiling.tile : edge.width
                height: edge.alongX ? edge.height : edge.tiling.tile
                source: ViewKit.picture(edge.picture)
                smooth: true
            }
        }
        // qmllint enable unqualified
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: "#594424"
        border.width: 1
    }

    Edge { x: 50; y: 2; width: 1340; height: 11; picture: "ui/border/edge-top.png"; tileLength: 268; tileThickness: 50 }
    Edge { x: 50; y: 797; width: 1340; height: 11; picture: "ui/border/edge-bottom.png"; tileLength: 269; tileThickness: 50 }
    Edge { x: 2; y: 50; width: 11; height: 710; alongX: false; picture: "ui/border/edge-left.png"; tileLength: 260; tileThickness: 46 }
    Edge { x: 1427; y: 50; width: 11; height: 710; alongX: false; picture: "ui/border/edge-right.png"; tileLength: 260; tileThickness: 46 }

    Image { x: 1; y: 1; width: 68; height: 68; source: ViewKit.picture("ui/border/corner-tl.png"); mipmap: true }
    Image { x: 1371; y: 1; width: 68; height: 68; source: ViewKit.picture("ui/border/corner-tr.png"); mipmap: true }
    Image { x: 1; y: 741; width: 68; height: 68; source: ViewKit.picture("ui/border/corner-bl.png"); mipmap: true }
    Image { x: 1371; y: 741; width: 68; height: 68; source: ViewKit.picture("ui/border/corner-br.png"); mipmap: true }
}

import QtQuick
import QtQuick.Shapes

// Round corners for a picture: the colour behind it drawn over its four
// corners, outside quarter circles of `radius`. Fills its parent.
Item {
    id: corners

    property color colour
    property real radius: 8

    component Corner: Shape {
        id: corner

        property color colour
        property real radius

        width: radius
        height: radius
        antialiasing: true

        // The top-left corner; the others are this one turned.
        ShapePath {
            fillColor: corner.colour
            strokeWidth: -1
            startX: 0
            startY: 0
            PathLine { x: corner.radius; y: 0 }
            PathArc {
                x: 0
                y: corner.radius
                radiusX: corner.radius
                radiusY: corner.radius
                direction: PathArc.Counterclockwise
            }
            PathLine { x: 0; y: 0 }
        }
    }

    anchors.fill: parent

    Corner {
        colour: corners.colour
        radius: corners.radius
    }
    Corner {
        x: corners.width - width
        rotation: 90
        colour: corners.colour
        radius: corners.radius
    }
    Corner {
        x: corners.width - width
        y: corners.height - height
        rotation: 180
        colour: corners.colour
        radius: corners.radius
    }
    Corner {
        y: corners.height - height
        rotation: 270
        colour: corners.colour
        radius: corners.radius
    }
}

import QtQuick
import Tavrin.Ui

// The 1440 x 810 design, scaled as one item to fill the area it is given and
// centred on the letterbox colour. Children are laid out in design units.
Rectangle {
    id: root

    default property alias content: surface.data
    readonly property alias surface: surface

    objectName: "letterbox"
    color: "#090C10"

    CanvasFit {
        id: fit

        areaWidth: root.width
        areaHeight: root.height
    }

    Item {
        id: surface

        objectName: "designCanvas"
        width: 1440
        height: 810
        x: fit.x
        y: fit.y
        scale: fit.scale
        transformOrigin: Item.TopLeft
        clip: true
    }
}

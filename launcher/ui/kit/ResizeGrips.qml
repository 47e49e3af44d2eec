import QtQuick
import Tavrin.Ui

// The resize grips along a window's edges and corners: the window manager
// draws no border of its own, so these let the player resize the window.
Item {
    id: grips

    readonly property int grip: 6

    anchors.fill: parent
    z: 1000

    WindowDragArea {
        edges: Qt.LeftEdge
        y: grips.grip
        width: grips.grip
        height: grips.height - 2 * grips.grip
    }
    WindowDragArea {
        edges: Qt.RightEdge
        x: grips.width - grips.grip
        y: grips.grip
        width: grips.grip
        height: grips.height - 2 * grips.grip
    }
    WindowDragArea {
        edges: Qt.TopEdge
        x: grips.grip
        width: grips.width - 2 * grips.grip
        height: grips.grip
    }
    WindowDragArea {
        edges: Qt.BottomEdge
        x: grips.grip
        y: grips.height - grips.grip
        width: grips.width - 2 * grips.grip
        height: grips.grip
    }
    WindowDragArea {
        edges: Qt.LeftEdge | Qt.TopEdge
        width: grips.grip
        height: grips.grip
    }
    WindowDragArea {
        edges: Qt.RightEdge | Qt.TopEdge
        x: grips.width - grips.grip
        width: grips.grip
        height: grips.grip
    }
    WindowDragArea {
        edges: Qt.LeftEdge | Qt.BottomEdge
        y: grips.height - grips.grip
        width: grips.grip
        height: grips.grip
    }
    WindowDragArea {
        edges: Qt.RightEdge | Qt.BottomEdge
        x: grips.width - grips.grip
        y: grips.height - grips.grip
        width: grips.grip
        height: grips.grip
    }
}

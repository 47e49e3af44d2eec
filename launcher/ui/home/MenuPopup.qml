import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// What every menu of the home screen shares: drawn on the window's overlay
// at the window's own sizes, in a dark box with a gold line, as wide as its
// widest row between its minimum and maximum widths, and kept inside the
// window's decorative frame (`area`).
Popup {
    property real minimumWidth: 0
    property real maximumWidth: Infinity
    readonly property rect area: ViewKit.menuArea(Qt.size(Overlay.overlay?.width ?? 0,
        Overlay.overlay?.height ?? 0))

    parent: Overlay.overlay
    width: ViewKit.menuWidth(implicitContentWidth + leftPadding + rightPadding, minimumWidth, maximumWidth,
        area.width)
    padding: 4

    background: Rectangle {
        color: "#15161C"
        border.color: "#594424"
        radius: 3
    }
}

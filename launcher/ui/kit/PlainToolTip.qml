import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The launcher's tooltip: the style's look, its text drawn as the
// characters it holds. The attached ToolTip reads its text as rich text when
// it looks like markup, so a service's words (a world's name, a feed's error)
// would draw their tags and fetch their pictures; every tooltip is this one.
// Its text item is named after the tooltip, with "-text" appended. Like the
// main window's menus it stays inside the window's decorative frame, a few
// pixels clear of it, and a long text wraps at half the framed width.
ToolTip {
    id: tip

    readonly property real windowWidth: Overlay.overlay?.width ?? 0
    readonly property real windowHeight: Overlay.overlay?.height ?? 0
    readonly property rect area: ViewKit.menuArea(Qt.size(windowWidth, windowHeight))
    readonly property real frameGap: 6

    delay: 600
    width: Math.min(implicitWidth, Math.max(area.width / 2, 240))
    leftMargin: area.x + frameGap
    topMargin: area.y + frameGap
    rightMargin: windowWidth - area.x - area.width + frameGap
    bottomMargin: windowHeight - area.y - area.height + frameGap
    contentItem: Text {
        objectName: tip.objectName + "-text"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}

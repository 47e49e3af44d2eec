import QtQuick
import QtQuick.Controls

// The launcher's tooltip: the style's look, its text drawn as the
// characters it holds. The attached ToolTip reads its text as rich text when
// it looks like markup, so a service's words (a world's name, a feed's error)
// would draw their tags and fetch their pictures; every tooltip is this one.
// Its text item is named after the tooltip, with "-text" appended.
ToolTip {
    id: tip

    delay: 600
    contentItem: Text {
        objectName: tip.objectName + "-text"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}

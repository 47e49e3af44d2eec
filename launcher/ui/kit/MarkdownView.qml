pragma ComponentBehavior: Bound

import QtQuick
import Tavrin.Ui

// The blocks of a Markdown text, top to bottom: text runs as rich text,
// images full width with 8-pixel round corners and a fallback box, linked
// images open their link. The corners are cut by drawing the background
// colour over them, so `background` must be the colour behind the view.
Column {
    id: root

    required property MarkdownDocument document
    required property LinkOpener linkOpener
    // Element ids of the blocks: baseId followed by the block's number.
    property string baseId: "markdown"
    property color background: "#0F1117"

    spacing: 8

    Repeater {
        model: root.document.blocks
        // Links leave through the opener, which lets only https addresses out.
        onItemAdded: (index, item) => {
            item.objectName = root.baseId + index;
            item.linkClicked.connect(root.linkOpener.openLink);
        }

        delegate: Item {
            id: block

            required property var modelData
            readonly property bool isText: modelData.kind === "text"
            readonly property bool failed: !isText && (modelData.source === "" || picture.status === Image.Error)

            signal linkClicked(string link)

            width: parent ? parent.width : 0
            height: isText ? text.implicitHeight : (failed ? 40 : picture.height)

            Text {
                id: text

                visible: block.isText
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.RichText
                color: "#D6CBB5"
                linkColor: "#E6BF47"
                text: block.isText ? block.modelData.html : ""
                onLinkActivated: link => block.linkClicked(link)
            }

            Image {
                id: picture

                visible: !block.isText && !block.failed
                width: parent.width
                // Full width, at the picture's own proportions.
                height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : 0
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: block.isText ? "" : block.modelData.source

                MouseArea {
                    anchors.fill: parent
                    enabled: !block.isText && block.modelData.link !== ""
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: block.linkClicked(block.modelData.link)
                }

                RoundCorners {
                    colour: root.background
                }
            }

            Rectangle {
                visible: block.failed
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.color: "#705932"

                Text {
                    anchors.centerIn: parent
                    font.pixelSize: 12
                    color: "#A49B89"
                    text: block.isText ? "" : block.modelData.fallback
                    textFormat: Text.PlainText
                }
            }
        }
    }
}

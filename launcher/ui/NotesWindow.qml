import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tavrin.Ui

// The patch notes of the installed game, or why they could not be read.
// Links go through the model, which opens only https addresses; pictures
// show their alternative text and are never fetched.
Window {
    id: window

    required property NotesWindowModel model

    readonly property int rem: 16
    readonly property color textColour: "#C9C2B4"

    objectName: "notesWindow"
    width: 680
    height: 560
    minimumWidth: 420
    minimumHeight: 320
    color: "#14181F"
    title: window.model.title

    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: window.model.close()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 2 * window.rem
        spacing: window.rem

        Flickable {
            id: notes

            objectName: "patch-notes"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            contentHeight: blocks.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: blocks

                width: notes.width
                spacing: 0.75 * window.rem

                Repeater {
                    model: window.model.blocks

                    delegate: Text {
                        required property var modelData

                        width: blocks.width
                        wrapMode: Text.Wrap
                        textFormat: modelData.kind === "text" ? Text.RichText : Text.PlainText
                        text: modelData.kind === "text" ? modelData.html : "[" + modelData.alt + "]"
                        font.italic: modelData.kind !== "text"
                        color: window.textColour
                        linkColor: "#E6BF47"
                        font.family: "Liberation Serif"
                        font.pixelSize: window.rem
                        onLinkActivated: link => window.model.openLink(link)

                        HoverHandler {
                            enabled: parent.hoveredLink !== ""
                            cursorShape: Qt.PointingHandCursor
                        }

                        TapHandler {
                            enabled: modelData.kind !== "text" && modelData.link !== ""
                            onTapped: window.model.openLink(modelData.link)
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true

            Item {
                Layout.fillWidth: true
            }

            DialogButton {
                objectName: "close-notes"
                label: window.model.closeLabel
                onClicked: window.model.close()
            }
        }
    }
}

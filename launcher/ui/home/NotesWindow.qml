import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tavrin.Ui

// The patch notes of the installed game, or why they could not be read, in
// the dialog frame. The notes scroll above the Close button; pictures come
// through the image service, with a fallback box when they cannot load, and
// links open only when they are https addresses.
DialogWindow {
    id: window

    required property NotesWindowModel model

    readonly property int rem: 16

    objectName: "notesWindow"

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
            contentHeight: blocks.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ListScrollBar {}

            MarkdownView {
                id: blocks

                width: notes.width - 12
                spacing: 0.75 * window.rem
                baseId: "patch-notes"
                document: window.model.document
                linkOpener: window.model.linkOpener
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

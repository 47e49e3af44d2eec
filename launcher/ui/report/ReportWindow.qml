pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Tavrin.Ui

// The "Report a bug" window, in the dialog frame: the editing page, the
// sign-in page or the sent page, as the model says. Sizes in px of a 16 px
// rem.
DialogWindow {
    id: window

    required property BugReportModel reportModel
    readonly property var texts: reportModel.texts
    readonly property color muted: "#B0A38D"
    readonly property color danger: "#E5534B"
    readonly property color body: "#E8DFCC"

    // The small turning indicator of both pages. Without padding: the
    // style's ring draws its dots a twelfth of its size, so a ring of less
    // than 12 pixels draws nothing.
    component TurningIndicator: BusyIndicator {
        padding: 0
        implicitWidth: 24
        implicitHeight: 24
        running: visible
    }

    objectName: "reportWindow"

    // ---- Editing (also while sending). The body scrolls when the
    // screenshots and the texts do not fit; the consent box, the notices and
    // the Send and Cancel buttons below it stay in view at any size.
    Item {
        objectName: "editingPage"
        visible: window.reportModel.page === "editing"
        anchors.fill: parent

        Flickable {
            id: body

            objectName: "reportBody"
            width: parent.width
            height: parent.height - footer.height - 32 - 16
            contentWidth: width
            contentHeight: bodyColumn.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ListScrollBar {
                objectName: "report-scroll-bar"
            }
            onHeightChanged: showAttachRow()

            // Screenshots coming and going and the footer growing keep the
            // attach row in view: the player sees the rows above it and the
            // count beside it.
            function showAttachRow() {
                const top = attachRow.mapToItem(bodyColumn, 0, 0).y + bodyColumn.y;
                contentY = ViewKit.scrollIntoView(contentY, height, top, top + attachRow.height);
            }

            // The line being typed in the description stays in sight, also
            // when the body had scrolled the box away.
            function showDescriptionCursor() {
                const cursor = description.cursorRectangle;
                const top = description.mapToItem(bodyColumn, cursor.x, cursor.y).y + bodyColumn.y
                    - description.topPadding;
                contentY = ViewKit.scrollIntoView(contentY, height, top,
                    top + description.topPadding + cursor.height + description.bottomPadding);
            }

            ColumnLayout {
                id: bodyColumn

                x: 32
                y: 32
                width: body.width - 64
                spacing: 16

                Text {
                    objectName: "reportingAs"
                    text: window.reportModel.reportingAs
                    textFormat: Text.PlainText
                    color: window.muted
                    font.family: "Liberation Sans"
                    font.pixelSize: 14
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }

                SectionBlock {
                    title: window.texts["report-what-went-wrong"]
                    Layout.fillWidth: true

                    Rectangle {
                        color: "#0E1016"
                        border.width: 1
                        border.color: description.activeFocus ? "#E6BF47" : "#3A3526"
                        radius: 3
                        implicitHeight: 150
                        Layout.fillWidth: true

                        ScrollView {
                            anchors.fill: parent
                            anchors.margins: 1

                            TextArea {
                                id: description

                                objectName: "description"
                                enabled: window.reportModel.descriptionEnabled
                                placeholderText: window.reportModel.placeholder
                                placeholderTextColor: "#6F6759"
                                color: window.body
                                selectionColor: "#A1823D"
                                font.family: "Liberation Sans"
                                font.pixelSize: 14
                                wrapMode: TextArea.Wrap
                                background: null
                                text: window.reportModel.description
                                onTextChanged: window.reportModel.description = text
                                onActiveFocusChanged: if (activeFocus) body.showDescriptionCursor()
                                onCursorRectangleChanged: if (activeFocus) body.showDescriptionCursor()
                            }
                        }
                    }

                    Text {
                        objectName: "counter"
                        text: window.reportModel.counter
                        textFormat: Text.PlainText
                        color: window.reportModel.counterOver ? window.danger : window.muted
                        font.family: "Liberation Sans"
                        font.pixelSize: 12
                        horizontalAlignment: Text.AlignRight
                        Layout.fillWidth: true
                    }
                }

                SectionBlock {
                    title: window.texts["report-screenshots"]
                    Layout.fillWidth: true

                    Repeater {
                        model: window.reportModel.screenshotNames

                        RowLayout {
                            id: row

                            required property int index
                            required property string modelData

                            spacing: 12
                            Layout.fillWidth: true

                            Text {
                                objectName: "screenshot" + row.index
                                text: row.modelData
                                textFormat: Text.PlainText
                                color: window.body
                                font.family: "Liberation Sans"
                                font.pixelSize: 14
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                            }

                            ReportButton {
                                objectName: "remove-screenshot" + row.index
                                text: window.texts["report-remove"]
                                enabled: window.reportModel.removeEnabled
                                implicitHeight: 28
                                onClicked: window.reportModel.removeScreenshot(row.index)
                            }
                        }
                    }

                    RowLayout {
                        id: attachRow

                        spacing: 12
                        Layout.fillWidth: true
                        onYChanged: body.showAttachRow()

                        ReportButton {
                            objectName: "attach-screenshot"
                            text: window.texts["report-attach"]
                            enabled: window.reportModel.attachEnabled
                            Layout.maximumWidth: 300
                            onClicked: window.reportModel.pickScreenshots()
                        }

                        Text {
                            objectName: "screenshotCount"
                            text: window.reportModel.screenshotCount
                            textFormat: Text.PlainText
                            color: window.muted
                            font.family: "Liberation Sans"
                            font.pixelSize: 12
                            Layout.fillWidth: true
                        }
                    }
                }

                Text {
                    text: window.texts["report-includes"]
                    textFormat: Text.PlainText
                    color: window.muted
                    font.family: "Liberation Sans"
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        ColumnLayout {
            id: footer

            objectName: "reportFooter"
            x: 32
            y: parent.height - height - 32
            width: parent.width - 64
            spacing: 16

            CheckBox {
                id: consent

                objectName: "consent"
                checked: window.reportModel.consent
                enabled: window.reportModel.consentEnabled
                text: window.texts["report-consent"]
                leftPadding: 0
                font.family: "Liberation Sans"
                font.pixelSize: 14
                opacity: enabled ? 1.0 : 0.45
                Layout.fillWidth: true
                onToggled: window.reportModel.setConsent(checked)

                indicator: Rectangle {
                    x: consent.leftPadding
                    y: (consent.height - height) / 2
                    implicitWidth: 18
                    implicitHeight: 18
                    radius: 2
                    color: "#0E1016"
                    border.color: "#A1823D"

                    Rectangle {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        radius: 1
                        color: "#E6BF47"
                        visible: consent.checked
                    }
                }

                contentItem: Text {
                    text: consent.text
                    font: consent.font
                    color: window.body
                    leftPadding: consent.indicator.width + 10
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                }
            }

            Text {
                objectName: "reportsDisabled"
                visible: window.reportModel.reportsDisabled
                text: window.texts["report-disabled"]
                textFormat: Text.PlainText
                color: window.danger
                font.family: "Liberation Sans"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            // A service's sentence may be long: four lines at most, so the
            // buttons never leave the window.
            Text {
                objectName: "notice"
                visible: text !== ""
                text: window.reportModel.notice
                textFormat: Text.PlainText
                color: window.danger
                font.family: "Liberation Sans"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                Text {
                    objectName: "leftToday"
                    text: window.reportModel.leftToday
                    textFormat: Text.PlainText
                    color: window.muted
                    font.family: "Liberation Sans"
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }

                TurningIndicator {
                    objectName: "sendingIndicator"
                    visible: window.reportModel.busy
                }

                ReportButton {
                    objectName: "cancel-report"
                    text: window.texts["common-cancel"]
                    onClicked: window.reportModel.close()
                }

                ReportButton {
                    objectName: "send-report"
                    primary: true
                    text: window.reportModel.sendLabel
                    enabled: window.reportModel.sendEnabled
                    onClicked: window.reportModel.send()
                }
            }
        }
    }

    // ---- Sign-in
    ColumnLayout {
        objectName: "signInPage"
        visible: window.reportModel.page === "signIn"
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 16

        Text {
            text: window.texts["report-sign-in-first"]
            textFormat: Text.PlainText
            color: window.muted
            font.family: "Liberation Sans"
            font.pixelSize: 14
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }

        RowLayout {
            visible: window.reportModel.finishingSignIn
            spacing: 8
            Layout.alignment: Qt.AlignHCenter

            TurningIndicator {
                objectName: "signInIndicator"
            }

            Text {
                text: window.texts["report-finish-sign-in"]
                textFormat: Text.PlainText
                color: window.body
                font.family: "Liberation Sans"
                font.pixelSize: 14
            }
        }

        ReportButton {
            objectName: "report-sign-in"
            primary: true
            text: window.texts["account-sign-in"]
            enabled: window.reportModel.signInEnabled
            Layout.alignment: Qt.AlignHCenter
            onClicked: window.reportModel.requestSignIn()
        }
    }

    // ---- Sent
    ColumnLayout {
        objectName: "sentPage"
        visible: window.reportModel.page === "sent"
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 16

        Text {
            text: window.texts["report-thanks"]
            textFormat: Text.PlainText
            color: "#E6BF47"
            font.family: "Liberation Serif"
            font.pixelSize: 18
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }

        Text {
            objectName: "sentLine"
            text: window.reportModel.sentLine
            textFormat: Text.PlainText
            color: window.body
            font.family: "Liberation Sans"
            font.pixelSize: 14
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }

        Text {
            visible: text !== ""
            text: window.reportModel.leftToday
            textFormat: Text.PlainText
            color: window.muted
            font.family: "Liberation Sans"
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }

        ReportButton {
            objectName: "close-report"
            text: window.texts["common-close"]
            Layout.alignment: Qt.AlignHCenter
            onClicked: window.reportModel.close()
        }
    }
}

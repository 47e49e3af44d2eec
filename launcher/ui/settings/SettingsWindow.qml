import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tavrin.Ui

// The settings window: appearance, graphics (with the graphics cards the
// game reported), updates and troubleshooting, over the SettingsModel, in
// the dialog frame. A control shows the model's value and asks the model to
// save a change; it goes back to the model's value at once, so it moves only
// when the saved preferences come back. The list scrolls under a scroll bar
// that is always shown while there is more to see. Sizes are in rem (16 px).
DialogWindow {
    id: window

    required property SettingsModel settingsModel
    readonly property real rem: 16
    readonly property var texts: settingsModel.texts

    component SettingRow: Item {
        id: row

        readonly property real rem: 16
        property alias title: rowTitle.text
        property alias help: rowHelp.text
        default property alias control: controlSlot.data

        Layout.fillWidth: true
        implicitHeight: Math.max(labels.implicitHeight, controlSlot.childrenRect.height)

        Column {
            id: labels

            anchors.left: parent.left
            anchors.right: controlSlot.left
            anchors.rightMargin: row.rem
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0.25 * row.rem

            Text {
                id: rowTitle

                width: parent.width
                textFormat: Text.PlainText
                color: "#E8DFC8"
                wrapMode: Text.WordWrap
                font.family: "Liberation Sans"
                font.pixelSize: 0.875 * row.rem
            }

            Text {
                id: rowHelp

                width: parent.width
                textFormat: Text.PlainText
                visible: text.length > 0
                color: "#B0A38D"
                wrapMode: Text.WordWrap
                font.family: "Liberation Sans"
                font.pixelSize: 0.75 * row.rem
            }
        }

        Item {
            id: controlSlot

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    objectName: "settingsWindow"
    palette.window: "#13151C"
    palette.windowText: "#E8DFC8"
    palette.text: "#E8DFC8"
    palette.base: "#1C1F27"
    palette.button: "#262A33"
    palette.buttonText: "#E8DFC8"
    palette.highlight: "#A1823D"
    palette.highlightedText: "#13151C"
    palette.mid: "#5C5240"
    palette.dark: "#A1823D"
    palette.light: "#2E323C"
    palette.midlight: "#3A3F4A"
    palette.disabled.buttonText: "#6E6758"
    palette.disabled.windowText: "#6E6758"
    palette.disabled.button: "#1C1F27"

    // The window's buttons leave room beside their labels, whatever the
    // style's own padding.
    component SettingsButton: Button {
        horizontalPadding: 16
    }

    // A round choice in the launcher's colours: a gold ring, and the gold dot
    // inside the chosen one (the style's own ring hardly shows on the dark
    // panel).
    component SceneRadio: RadioButton {
        id: radio

        indicator: Rectangle {
            x: radio.leftPadding
            y: radio.topPadding + (radio.availableHeight - height) / 2
            implicitWidth: 16
            implicitHeight: 16
            radius: 8
            color: "#0E1016"
            border.color: radio.enabled ? "#A1823D" : "#6E6758"

            Rectangle {
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                color: radio.enabled ? "#E6BF47" : "#6E6758"
                visible: radio.checked
            }
        }
    }

    // Each choice menu is as wide as its longest row, at least its minimum.
    Menu {
        id: languageMenu

        width: Math.max(180, Math.max(english.implicitWidth, spanish.implicitWidth, french.implicitWidth)
            + leftPadding + rightPadding)

        ChoiceMenuItem {
            id: english

            text: window.settingsModel.languageOptions[0].label
            checked: window.settingsModel.languageOptions[0].checked
            onTriggered: window.settingsModel.chooseLanguage(0)
        }

        ChoiceMenuItem {
            id: spanish

            text: window.settingsModel.languageOptions[1].label
            checked: window.settingsModel.languageOptions[1].checked
            onTriggered: window.settingsModel.chooseLanguage(1)
        }

        ChoiceMenuItem {
            id: french

            text: window.settingsModel.languageOptions[2].label
            checked: window.settingsModel.languageOptions[2].checked
            onTriggered: window.settingsModel.chooseLanguage(2)
        }
    }

    Menu {
        id: apiMenu

        width: Math.max(220, Math.max(firstApi.implicitWidth, secondApi.implicitWidth) + leftPadding + rightPadding)

        ChoiceMenuItem {
            id: firstApi

            text: window.settingsModel.graphicsApiOptions[0].label
            checked: window.settingsModel.graphicsApiOptions[0].checked
            onTriggered: window.settingsModel.chooseGraphicsApi(0)
        }

        ChoiceMenuItem {
            id: secondApi

            text: window.settingsModel.graphicsApiOptions[1].label
            checked: window.settingsModel.graphicsApiOptions[1].checked
            onTriggered: window.settingsModel.chooseGraphicsApi(1)
        }
    }

    Connections {
        function onScrollToGraphics() {
            sections.contentY = graphicsSection.y;
        }

        function onScrollToTop() {
            sections.contentY = 0;
        }

        target: window.settingsModel
    }

    // The content's panel: its 1-pixel gold border and 94 % of the
    // background colour, the launcher's painted panel frame inside the border.
    Rectangle {
        objectName: "settings-panel"
        anchors.fill: parent
        color: "#F013151C"
        border.color: "#A1823D"
        border.width: 1

        FramedPanel {
            anchors.margins: 1
        }

        Flickable {
            id: sections

            objectName: "settings-sections"
            x: 2 * window.rem
            y: 2 * window.rem
            width: parent.width - 4 * window.rem
            height: parent.height - 4 * window.rem - footer.height - 1.5 * window.rem
            contentHeight: content.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ListScrollBar {
                objectName: "settings-scroll-bar"
            }

            ColumnLayout {
                id: content

                width: sections.width - 16
                height: implicitHeight
                spacing: 1.5 * window.rem

                Text {
                    objectName: "settingsHeading"
                    text: window.texts["settings-heading"]
                    textFormat: Text.PlainText
                    color: "#E6BF47"
                    font.family: "Liberation Serif"
                    font.pixelSize: 1.125 * window.rem
                }

                SectionBlock {
                    Layout.fillWidth: true
                    title: window.texts["settings-appearance"]

                    SettingRow {
                        title: window.texts["settings-language"]
                        help: window.texts["settings-language-help"]

                        DropdownButton {
                            objectName: "language"
                            text: window.settingsModel.languageLabel
                            menu: languageMenu
                        }
                    }

                    SettingRow {
                        title: window.texts["settings-scene"]

                        Column {
                            objectName: "scene"

                            SceneRadio {
                                objectName: "scene-dusk"
                                text: window.texts["settings-scene-dusk"]
                                checked: window.settingsModel.sceneIndex === 0
                                onClicked: {
                                    window.settingsModel.chooseScene(0);
                                    checked = Qt.binding(() => window.settingsModel.sceneIndex === 0);
                                }
                            }

                            SceneRadio {
                                objectName: "scene-moonlit"
                                text: window.texts["settings-scene-moonlit"]
                                checked: window.settingsModel.sceneIndex === 1
                                onClicked: {
                                    window.settingsModel.chooseScene(1);
                                    checked = Qt.binding(() => window.settingsModel.sceneIndex === 1);
                                }
                            }
                        }
                    }

                    SettingRow {
                        title: window.texts["settings-character"]
                        help: window.texts["settings-character-help"]

                        Switch {
                            objectName: "character"
                            checked: window.settingsModel.showCharacter
                            onToggled: {
                                window.settingsModel.setShowCharacter(checked);
                                checked = Qt.binding(() => window.settingsModel.showCharacter);
                            }
                        }
                    }
                }

                SectionBlock {
                    id: graphicsSection

                    objectName: "graphicsSection"
                    Layout.fillWidth: true
                    title: window.texts["settings-graphics"]

                    SettingRow {
                        title: window.texts["settings-graphics-api"]
                        help: window.texts["settings-graphics-api-help"]

                        DropdownButton {
                            objectName: "graphics-api"
                            text: window.settingsModel.graphicsApiLabel
                            menu: apiMenu
                        }
                    }

                    Column {
                        Layout.fillWidth: true
                        spacing: 0.25 * window.rem

                        Repeater {
                            model: window.settingsModel.graphicsOptionLines

                            delegate: Text {
                                required property string modelData

                                width: parent.width
                                text: modelData
                                color: "#B0A38D"
                                wrapMode: Text.WordWrap
                                font.family: "Liberation Sans"
                                font.pixelSize: 12
                            }
                        }
                    }

                    Text {
                        objectName: "graphicsUnsupported"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: window.settingsModel.unsupportedLine
                        textFormat: Text.PlainText
                        color: "#E8A33C"
                        wrapMode: Text.WordWrap
                        font.family: "Liberation Sans"
                        font.pixelSize: 0.75 * window.rem
                    }

                    Column {
                        objectName: "graphicsCards"
                        Layout.fillWidth: true
                        spacing: 0.5 * window.rem

                        Text {
                            text: window.texts["settings-graphics-cards"]
                            textFormat: Text.PlainText
                            color: "#E8DFC8"
                            font.family: "Liberation Sans"
                            font.pixelSize: 0.875 * window.rem
                        }

                        Text {
                            objectName: "graphicsCardsNote"
                            width: parent.width
                            visible: text.length > 0
                            text: window.settingsModel.cardsNote
                            textFormat: Text.PlainText
                            color: "#B0A38D"
                            wrapMode: Text.WordWrap
                            font.family: "Liberation Sans"
                            font.pixelSize: 0.75 * window.rem
                        }

                        Repeater {
                            model: window.settingsModel.cards

                            delegate: Column {
                                required property var modelData

                                width: parent.width

                                Text {
                                    width: parent.width
                                    text: parent.modelData.name
                                    textFormat: Text.PlainText
                                    color: "#E8DFC8"
                                    elide: Text.ElideRight
                                    font.family: "Liberation Sans"
                                    font.pixelSize: 14
                                }

                                Text {
                                    width: parent.width
                                    text: parent.modelData.line
                                    textFormat: Text.PlainText
                                    color: "#B0A38D"
                                    wrapMode: Text.WordWrap
                                    font.family: "Liberation Sans"
                                    font.pixelSize: 12
                                }
                            }
                        }
                    }
                }

                SectionBlock {
                    Layout.fillWidth: true
                    title: window.texts["settings-updates"]

                    SettingRow {
                        title: window.texts["settings-auto-update"]
                        help: window.texts["settings-auto-update-help"]

                        Switch {
                            objectName: "auto-update"
                            checked: window.settingsModel.autoUpdate
                            onToggled: {
                                window.settingsModel.setAutoUpdate(checked);
                                checked = Qt.binding(() => window.settingsModel.autoUpdate);
                            }
                        }
                    }

                    SettingRow {
                        title: window.texts["settings-parallel"]
                        help: window.texts["settings-parallel-help"]

                        Switch {
                            objectName: "parallel-downloads"
                            checked: window.settingsModel.parallelDownloads
                            onToggled: {
                                window.settingsModel.setParallelDownloads(checked);
                                checked = Qt.binding(() => window.settingsModel.parallelDownloads);
                            }
                        }
                    }

                    SettingRow {
                        title: window.texts["settings-reopen"]
                        help: window.texts["settings-reopen-help"]

                        Switch {
                            objectName: "restart-after-update"
                            checked: window.settingsModel.restartAfterUpdate
                            onToggled: {
                                window.settingsModel.setRestartAfterUpdate(checked);
                                checked = Qt.binding(() => window.settingsModel.restartAfterUpdate);
                            }
                        }
                    }

                    SettingRow {
                        title: window.texts["update-title"]
                        help: window.settingsModel.updateStatus

                        SettingsButton {
                            objectName: window.settingsModel.updateButton
                            visible: window.settingsModel.updateButton.length > 0
                            enabled: window.settingsModel.updateButtonEnabled
                            text: window.settingsModel.updateButtonCaption
                            onClicked: window.settingsModel.clickUpdateButton()
                        }
                    }
                }

                SectionBlock {
                    Layout.fillWidth: true
                    title: window.texts["settings-troubleshoot"]

                    SettingRow {
                        title: window.texts["settings-logs"]
                        help: window.texts["settings-logs-help"]

                        SettingsButton {
                            objectName: "open-logs"
                            text: window.texts["settings-open-logs"]
                            onClicked: window.settingsModel.openLogs()
                        }
                    }
                }

                Item {
                    Layout.preferredHeight: 180
                }
            }
        }

        Item {
            id: footer

            x: 2 * window.rem
            width: content.width
            height: closeButton.height
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 2 * window.rem

            Text {
                objectName: "launcherVersion"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: window.settingsModel.versionLine
                textFormat: Text.PlainText
                color: "#B0A38D"
                font.family: "Liberation Sans"
                font.pixelSize: 0.75 * window.rem
            }

            SettingsButton {
                id: closeButton

                objectName: "close-settings"
                anchors.right: parent.right
                text: window.texts["common-close"]
                onClicked: window.settingsModel.close()
            }
        }
    }
}

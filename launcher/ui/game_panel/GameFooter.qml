import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The game panel's footer: the status title with its icon and percentage,
// the animated progress bar, the status line, the row of footer buttons
// with the instance dropdown, and the big button. Everything shown comes
// from the GamePanelModel; the handlers forward to it.
Item {
    id: footer

    required property GamePanelModel gamePanelModel
    // The bar's value as drawn; each new target eases from it, up or down.
    property real drawnProgress: 0
    // A new generation is a new target; a render that keeps the target
    // leaves the running ease alone.
    readonly property real progressGeneration: gamePanelModel.progressGeneration

    objectName: "gameFooter"
    width: 1398
    height: 108

    onProgressGenerationChanged: {
        progressAnimation.stop();
        progressAnimation.from = footer.drawnProgress;
        progressAnimation.to = footer.gamePanelModel.progressTarget;
        progressAnimation.start();
    }

    NumberAnimation {
        id: progressAnimation

        objectName: "progressAnimation"
        target: footer
        property: "drawnProgress"
        duration: 220
        easing.type: Easing.OutQuint
    }

    Component.onCompleted: drawnProgress = gamePanelModel.progressTarget

    // The shadow below and the frame line around the panel.
    Rectangle {
        x: 0
        y: 3
        width: parent.width
        height: parent.height
        radius: 2
        color: "#0D1118"
        opacity: 0.8
    }

    Rectangle {
        objectName: "footerPanel"
        anchors.fill: parent
        radius: 2
        color: "#ED17191F"
        border.color: "#92713A"
        border.width: 1
    }

    Item {
        id: content

        x: 32
        y: 13
        width: parent.width - 64
        height: parent.height - 23

        Column {
            id: details

            width: content.width - launchButton.width - 28
            spacing: 3

            Item {
                width: parent.width
                height: 26

                Image {
                    id: statusIcon

                    objectName: "statusIcon"
                    width: 26
                    height: 26
                    sourceSize.width: 26
                    sourceSize.height: 26
                    source: footer.gamePanelModel.statusIcon
                    asynchronous: true
                }

                Text {
                    objectName: "footerTitle"
                    anchors.left: statusIcon.right
                    anchors.leftMargin: 8
                    anchors.right: percent.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: footer.gamePanelModel.title
                    textFormat: Text.PlainText
                    color: "#D9C38A"
                    elide: Text.ElideRight
                    font.family: "Liberation Serif"
                    font.pixelSize: 14
                    font.letterSpacing: 1.6
                    lineHeight: 1.3
                }

                Text {
                    id: percent

                    objectName: "footerPercent"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: footer.gamePanelModel.percentText
                    textFormat: Text.PlainText
                    color: "#D4BD81"
                    font.family: "Liberation Serif"
                    font.pixelSize: 12
                }
            }

            Image {
                id: track

                objectName: "progressTrack"
                width: parent.width
                height: 15
                source: "qrc:/images/ui/progress-track.png"
                fillMode: Image.Stretch

                Image {
                    objectName: "progressFill"
                    x: 6
                    y: 4
                    height: 7
                    width: Math.max(0, Math.min(1, footer.drawnProgress)) * (track.width - 12)
                    visible: width > 0
                    source: "qrc:/images/ui/progress-fill.png"
                    fillMode: Image.Stretch
                }
            }

            Text {
                objectName: "statusLine"
                width: parent.width
                height: 14
                text: footer.gamePanelModel.statusLine
                textFormat: Text.PlainText
                color: "#B8AB90"
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                font.family: "Liberation Sans"
                font.pixelSize: 11
                lineHeight: 1.2
            }

            Row {
                id: buttonRow

                objectName: "footerButtons"
                height: 18
                spacing: 18

                Repeater {
                    model: footer.gamePanelModel.footerButtons

                    delegate: Item {
                        id: button

                        required property var modelData

                        objectName: modelData.id
                        visible: modelData.visible
                        enabled: modelData.enabled
                        width: buttonIcon.width + 5 + caption.implicitWidth
                        height: 18
                        opacity: enabled ? (area.containsMouse ? 1 : 0.9) : 0.4

                        Image {
                            id: buttonIcon

                            width: 14
                            height: 14
                            anchors.verticalCenter: parent.verticalCenter
                            sourceSize.width: 14
                            sourceSize.height: 14
                            source: button.modelData.icon
                            asynchronous: true
                        }

                        Text {
                            id: caption

                            anchors.left: buttonIcon.right
                            anchors.leftMargin: 5
                            anchors.verticalCenter: parent.verticalCenter
                            text: button.modelData.caption
                            textFormat: Text.PlainText
                            color: area.containsMouse ? "#E6CF92" : "#C9B88C"
                            font.family: "Liberation Sans"
                            font.pixelSize: 11
                        }

                        MouseArea {
                            id: area

                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: button.modelData.id === "instances" ? instanceMenu.open() : footer.gamePanelModel.clickFooterButton(button.modelData.id)
                        }
                    }
                }
            }
        }

        Popup {
            id: instanceMenu

            objectName: "instanceMenu"
            y: details.y + details.height - height - 22
            width: Math.min(360, Math.max(260, rows.implicitWidth + 24))
            padding: 12

            background: Rectangle {
                color: "#F217191F"
                border.color: "#92713A"
                radius: 2
            }

            Column {
                id: rows

                spacing: 6

                Repeater {
                    model: footer.gamePanelModel.instanceRows

                    delegate: Row {
                        required property var modelData

                        spacing: 12

                        Text {
                            width: 220
                            text: parent.modelData.title
                            textFormat: Text.PlainText
                            color: "#D9C38A"
                            elide: Text.ElideRight
                            font.family: "Liberation Sans"
                            font.pixelSize: 12
                        }

                        Text {
                            text: parent.modelData.state
                            textFormat: Text.PlainText
                            color: "#B8AB90"
                            font.family: "Liberation Sans"
                            font.pixelSize: 12
                        }
                    }
                }

                Text {
                    objectName: "startAnother"
                    text: footer.gamePanelModel.startAnotherCaption
                    textFormat: Text.PlainText
                    color: footer.gamePanelModel.startAnotherEnabled ? "#E6CF92" : "#80786C"
                    font.family: "Liberation Sans"
                    font.pixelSize: 12

                    MouseArea {
                        anchors.fill: parent
                        enabled: footer.gamePanelModel.startAnotherEnabled
                        onClicked: {
                            instanceMenu.close();
                            footer.gamePanelModel.startAnotherInstance();
                        }
                    }
                }
            }
        }

        Item {
            id: launchButton

            objectName: "launch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 285
            height: 82
            Accessible.role: Accessible.Button
            Accessible.name: footer.gamePanelModel.mainAccessibleName

            Image {
                anchors.fill: parent
                source: footer.gamePanelModel.mainSkin
                fillMode: Image.Stretch
            }

            Text {
                objectName: "launchLabel"
                anchors.centerIn: parent
                width: parent.width - 28
                horizontalAlignment: Text.AlignHCenter
                text: footer.gamePanelModel.mainLabel
                textFormat: Text.PlainText
                color: footer.gamePanelModel.mainEnabled ? "#241B0F" : "#80786C"
                font.family: "Liberation Serif"
                font.pixelSize: 25
                font.weight: Font.Bold
                font.letterSpacing: 1.6
            }

            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                enabled: footer.gamePanelModel.mainEnabled
                onEntered: footer.gamePanelModel.setMainButtonPointer(true, pressed)
                onExited: footer.gamePanelModel.setMainButtonPointer(false, false)
                onPressed: footer.gamePanelModel.setMainButtonPointer(containsMouse, true)
                onReleased: footer.gamePanelModel.setMainButtonPointer(containsMouse, false)
                onClicked: footer.gamePanelModel.clickMainButton()
            }
        }
    }
}

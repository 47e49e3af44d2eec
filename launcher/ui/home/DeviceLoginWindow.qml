import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavrin.Ui

// The device sign-in window: the address to visit, the code to type there
// and the QR code of both, in the dialog frame. Cancel asks the model to
// close the window; closing it in any way (Cancel, the header's close
// button, Escape) cancels the sign-in.
DialogWindow {
    id: window

    required property DeviceLoginModel model

    readonly property int rem: 16
    readonly property color textColour: "#C9C2B4"
    readonly property color borderColour: "#8A7A55"

    objectName: "deviceLoginWindow"

    Flickable {
        id: scroller

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        contentHeight: content.implicitHeight + 2 * window.rem
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ListScrollBar {}

        Column {
            id: content

            objectName: "deviceContent"
            x: 2 * window.rem
            y: 2 * window.rem
            width: parent.width - 4 * window.rem
            spacing: window.rem

            Text {
                objectName: "deviceHeading"
                anchors.horizontalCenter: parent.horizontalCenter
                text: window.model.heading
                textFormat: Text.PlainText
                color: "#E6BF47"
                font.family: "Liberation Sans"
                font.pixelSize: 11
                font.letterSpacing: 3
            }

            Text {
                objectName: "deviceInstructions"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: window.model.instructions
                textFormat: Text.PlainText
                color: window.textColour
                font.family: "Liberation Serif"
                font.pixelSize: window.rem
            }

            Rectangle {
                objectName: "deviceAddressBox"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, address.implicitWidth + 1.5 * window.rem)
                height: address.implicitHeight + 0.5 * window.rem
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(window.borderColour.r, window.borderColour.g, window.borderColour.b, 0.5)

                Text {
                    id: address

                    objectName: "deviceAddress"
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.parent.width - 1.5 * window.rem)
                    elide: Text.ElideMiddle
                    text: window.model.verificationAddress
                    textFormat: Text.PlainText
                    color: window.textColour
                    font.family: "Liberation Sans"
                    font.pixelSize: 0.875 * window.rem
                }
            }

            Rectangle {
                objectName: "deviceCodeBox"
                anchors.horizontalCenter: parent.horizontalCenter
                width: code.implicitWidth + 3 * window.rem
                height: code.implicitHeight + window.rem
                color: "#0E1116"
                border.width: 1
                border.color: window.borderColour

                Text {
                    id: code

                    objectName: "deviceCode"
                    anchors.centerIn: parent
                    text: window.model.userCode
                    textFormat: Text.PlainText
                    color: "#F0DFC5"
                    font.family: "Liberation Sans"
                    font.pixelSize: 30
                    font.letterSpacing: 5
                }
            }

            QrCardItem {
                objectName: "deviceQr"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: window.model.hasQr
                width: implicitWidth
                height: implicitHeight
                model: window.model
            }

            Text {
                objectName: "deviceScan"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: window.model.hasQr
                text: window.model.scanHint
                textFormat: Text.PlainText
                color: window.textColour
                font.family: "Liberation Serif"
                font.pixelSize: 0.75 * window.rem
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 0.5 * window.rem

                // A small turning ring: the sign-in service is being asked.
                Item {
                    objectName: "deviceBusy"
                    width: 0.875 * window.rem
                    height: width
                    anchors.verticalCenter: parent.verticalCenter

                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: "transparent"
                        border.width: 2
                        border.color: Qt.rgba(window.borderColour.r, window.borderColour.g, window.borderColour.b, 0.4)
                    }

                    Rectangle {
                        width: 4
                        height: 4
                        radius: 2
                        color: "#E6BF47"
                        x: parent.width / 2 - 2
                        y: 0
                    }

                    RotationAnimator on rotation {
                        from: 0
                        to: 360
                        duration: 1200
                        loops: Animation.Infinite
                        running: window.visible
                    }
                }

                Text {
                    objectName: "deviceWaiting"
                    anchors.verticalCenter: parent.verticalCenter
                    text: window.model.waiting
                    textFormat: Text.PlainText
                    color: window.textColour
                    font.family: "Liberation Serif"
                    font.pixelSize: 0.875 * window.rem
                }
            }
        }
    }

    Item {
        id: footer

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: cancelButton.height + window.rem

        DialogButton {
            id: cancelButton

            objectName: "cancel-device"
            anchors.centerIn: parent
            label: window.model.cancelLabel
            onClicked: window.model.cancel()
        }
    }
}

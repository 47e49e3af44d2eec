import QtQuick
import Tavrin.Ui

// The message bar: the launcher's one line to the player. Every new message
// fades in over 160 ms; a dismissal (× or Escape) fades it out, and the
// model clears it when the fade ends.
Item {
    id: bar

    required property LauncherModel launcherModel
    readonly property var view: launcherModel.messageBar
    readonly property string text: view.text
    readonly property bool fading: view.fading

    objectName: "message-bar"
    x: 508
    y: 608.1
    width: 528
    height: 32
    visible: view.visible
    opacity: 0

    onTextChanged: restart()
    onFadingChanged: restart()
    onVisibleChanged: restart()
    Component.onCompleted: restart()

    function restart() {
        fade.stop();
        fade.from = bar.fading ? 1 : 0;
        fade.to = bar.fading ? 0 : 1;
        fade.start();
    }

    NumberAnimation {
        id: fade

        target: bar
        property: "opacity"
        duration: 160
        easing.type: Easing.Linear
    }

    Rectangle {
        anchors.fill: parent
        radius: 3
        color: "#101219"
        border.color: "#594424"
        border.width: 1
    }

    Text {
        objectName: "message-text"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: dismiss.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: 26
        clip: true
        text: bar.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
        font.family: "Liberation Serif"
        font.pixelSize: 11
        lineHeight: 13
        lineHeightMode: Text.FixedHeight
        color: "#E0CCB3"
    }

    Text {
        id: dismiss

        objectName: "dismiss-status"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: "\u00D7"
        font.family: "Liberation Serif"
        font.pixelSize: 16
        color: dismissMouse.containsMouse ? "#F0DCA8" : "#D0B984"
        Accessible.role: Accessible.Button
        Accessible.name: bar.launcherModel.texts["account-dismiss"] ?? ""

        MouseArea {
            id: dismissMouse

            anchors.fill: parent
            anchors.margins: -6
            hoverEnabled: true
            onClicked: bar.launcherModel.dismissStatusMessage()
        }
    }
}

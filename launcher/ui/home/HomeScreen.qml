import QtQuick
import Tavrin.Ui

// The home screen on the 1440 x 810 design canvas: the scene, the header,
// the hero text, the news, account and worlds panels, the game panel's
// footer (placed through `footer`), the message bar and the decorative
// frame, back to front. It holds the focus from its first render; its keys
// are the main window's bindings (Main.qml), which the program joins to the
// model.
FocusScope {
    id: home

    required property LauncherModel launcherModel
    property alias footer: footerBox.data

    objectName: "homeScreen"
    width: 1440
    height: 810
    focus: true
    clip: true
    Component.onCompleted: forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: "#0F1117"
    }

    // A right press anywhere on the screen opens its menu.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: mouse => contextMenu.openAt(this, mouse.x, mouse.y)
    }

    Image {
        objectName: "scene"
        x: 17
        y: 106
        width: 1406
        height: 603
        source: ViewKit.picture(home.launcherModel.scenePicture)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }

    // The left and right shades as one gradient, so no seam shows where
    // they meet (548.34 units from the left).
    Rectangle {
        x: 17
        y: 111
        width: 1406
        height: 598
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#260B0C14" }
            GradientStop { position: 548.34 / 1406; color: "#70080B11" }
            GradientStop { position: 1; color: "#AA090B14" }
        }
    }

    // Rises from the bottom: dense at the bottom edge, clear from 35 % up.
    Rectangle {
        x: 17
        y: 111
        width: 1406
        height: 598
        gradient: Gradient {
            GradientStop { position: 0.65; color: "#00101218" }
            GradientStop { position: 1; color: "#EE101218" }
        }
    }

    HeaderStrip {
        launcherModel: home.launcherModel
    }

    Image {
        objectName: "character"
        x: 29
        y: 127
        width: 420
        height: 558
        visible: home.launcherModel.showCharacter
        source: ViewKit.picture("characters/monk.png")
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        mipmap: true
    }

    Item {
        objectName: "hero"
        x: 53
        y: 525
        width: 335
        height: 141

        Rectangle {
            width: 335
            height: 42.3
            gradient: Gradient {
                GradientStop { position: 0; color: "#00101219" }
                GradientStop { position: 1; color: "#80101219" }
            }
        }

        Rectangle {
            y: 42.3
            width: 335
            height: 98.7
            gradient: Gradient {
                GradientStop { position: 0; color: "#80101219" }
                GradientStop { position: 1; color: "#F5101219" }
            }
        }

        Column {
            x: 10
            y: 24
            width: 315

            Item {
                width: parent.width
                height: 19

                StyledText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: home.launcherModel.texts["hero-eyebrow"] ?? ""
                    size: 9
                    tracking: 4
                    colour: "#D4BE82"
                    family: "Liberation Sans"
                }
            }

            Text {
                objectName: "hero-headline"
                width: parent.width
                topPadding: 9
                bottomPadding: 9
                text: home.launcherModel.texts["hero-headline"] ?? ""
                textFormat: Text.PlainText
                font.family: "Liberation Serif"
                font.pixelSize: 25
                lineHeight: 28
                lineHeightMode: Text.FixedHeight
                color: "#F0DFC5"
            }

            Text {
                width: parent.width
                text: home.launcherModel.texts["hero-tagline"] ?? ""
                textFormat: Text.PlainText
                font.family: "Liberation Serif"
                font.pixelSize: 12
                lineHeight: 14
                lineHeightMode: Text.FixedHeight
                color: "#D0C0A5"
                elide: Text.ElideRight
            }
        }
    }

    NewsPanel {
        launcherModel: home.launcherModel
    }

    AccountPanel {
        launcherModel: home.launcherModel
    }

    WorldsPanel {
        launcherModel: home.launcherModel
    }

    Item {
        id: footerBox

        objectName: "footer"
        x: 21
        y: 684
        width: 1398
        height: 108
    }

    MessageBar {
        launcherModel: home.launcherModel
    }

    BorderFrame {}

    HomeMenu {
        id: contextMenu

        launcherModel: home.launcherModel
    }
}

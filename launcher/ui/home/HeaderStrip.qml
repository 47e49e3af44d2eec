import QtQuick
import QtQuick.Window
import Tavrin.Ui

// The main window's header: the title, the logo, the launcher-update notice
// and the window buttons. A press on the strip moves the window; a double
// press maximizes or restores it. The buttons keep their presses to themselves.
Item {
    id: strip

    required property LauncherModel launcherModel

    objectName: "header"
    x: 16
    y: 13
    width: 1408
    height: 111

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#13151C" }
            GradientStop { position: 1; color: "#0F1117" }
        }
    }

    Rectangle {
        y: strip.height - 2
        width: strip.width
        height: 2
        color: "#846631"
    }

    WindowDragArea {
        objectName: "header-strip"
        anchors.fill: parent
    }

    Item {
        objectName: "header-title"
        x: 42
        y: 32
        width: 230
        height: 40

        StyledText {
            anchors.verticalCenter: parent.verticalCenter
            text: strip.launcherModel.texts["header-title"] ?? ""
            size: 10
            tracking: 2.5
            colour: "#D0B779"
            family: "Liberation Sans"
        }
    }

    Image {
        id: logo

        objectName: "logo"
        x: 552
        y: -1
        width: 304
        height: 105
        source: ViewKit.picture("brand/logo.png")
        fillMode: Image.PreserveAspectFit
        mipmap: true
    }

    // Right-aligned in its box, one line; a long text (an unfinished
    // self-update's notice with its reason) is cut with an ellipsis where
    // it would reach over the logo.
    Item {
        id: notice

        readonly property var view: strip.launcherModel.updateNotice
        readonly property real clearOfLogo: notice.x + notice.width - (logo.x + logo.width + 12)

        objectName: "update-notice"
        x: 700
        y: 34
        width: 490
        height: 28
        visible: view.visible

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            Text {
                objectName: "update-notice-text"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth,
                                notice.clearOfLogo - (notice.view.hasButton ? noticeButton.width + 12 : 0))
                text: notice.view.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: "Liberation Sans"
                font.pixelSize: 10
                color: "#D0B984"
            }

            // The button keeps every press from the strip, also while it is
            // disabled and ignores them itself: no move, no maximize.
            MouseArea {
                objectName: "update-notice-button-area"
                anchors.verticalCenter: parent.verticalCenter
                width: noticeButton.width
                height: noticeButton.height
                visible: notice.view.hasButton
                onDoubleClicked: mouse => mouse.accepted = true

                TintedLabel {
                    id: noticeButton

                    objectName: notice.view.buttonId ?? "update-notice-button"
                    primary: true
                    text: notice.view.buttonLabel ?? ""
                    enabled: notice.view.buttonEnabled ?? false
                    onClicked: notice.view.buttonId === "launcher-download"
                        ? strip.launcherModel.downloadLauncherUpdate() : strip.launcherModel.applyLauncherUpdate()
                }
            }
        }
    }

    Row {
        id: buttons

        objectName: "window-buttons"
        x: 1210
        y: 27
        width: 168
        height: 36
        spacing: 8

        HeaderIconButton {
            objectName: "settings"
            icon: ViewKit.picture("icons/settings.png")
            label: strip.launcherModel.texts["header-settings"] ?? ""
            onClicked: strip.launcherModel.openSettings()
        }
        HeaderIconButton {
            objectName: "minimize"
            icon: ViewKit.picture("icons/minimize.png")
            label: strip.launcherModel.texts["header-minimize"] ?? ""
            onClicked: WindowActions.minimize(strip.Window.window)
        }
        HeaderIconButton {
            objectName: "maximize"
            icon: ViewKit.picture("icons/maximize.png")
            label: strip.launcherModel.texts["header-maximize"] ?? ""
            onClicked: WindowActions.toggleMaximized(strip.Window.window)
        }
        HeaderIconButton {
            objectName: "close"
            icon: ViewKit.picture("icons/close.png")
            label: strip.launcherModel.texts["header-close"] ?? ""
            onClicked: WindowActions.close(strip.Window.window)
        }
    }
}

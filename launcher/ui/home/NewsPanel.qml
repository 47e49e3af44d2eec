import QtQuick
import Tavrin.Ui

// The news panel: the featured article, two more, the patch-notes button and
// the refresh button. Articles open their page in the system browser.
Item {
    id: panel

    required property LauncherModel launcherModel
    readonly property var view: launcherModel.newsPanel

    objectName: "news-panel"
    x: 479
    y: 159
    width: 586
    height: 509

    FramedPanel {}

    Item {
        x: 29
        y: 33
        width: 528
        height: 22.1

        StyledText {
            anchors.centerIn: parent
            text: panel.launcherModel.texts["news-title"] ?? ""
            size: 17
            tracking: 2
            colour: "#E6BF47"
        }
    }

    Item {
        id: feature

        readonly property var article: panel.view.featured ?? ({})

        objectName: "feature"
        x: 29
        y: 72.1
        width: 528
        height: 203
        clip: true
        visible: panel.view.hasFeatured
        Accessible.role: Accessible.Link
        Accessible.name: article.title ?? ""

        PictureBox {
            x: 1
            y: 1
            width: 526
            height: 201
            source: feature.article.picture ?? ""
        }

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.15; color: "#15121214" }
                GradientStop { position: 1.0; color: "#ED090B13" }
            }
        }

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 21
            anchors.rightMargin: 18
            anchors.bottomMargin: 18
            spacing: 8

            StyledText {
                text: (feature.article.category ?? "").toUpperCase()
                size: 9
                tracking: 2
                colour: "#ECD29B"
                family: "Liberation Sans"
            }
            Text {
                width: parent.width
                text: feature.article.title ?? ""
                textFormat: Text.PlainText
                font.family: "Liberation Serif"
                font.pixelSize: 26
                font.letterSpacing: 1.1
                lineHeight: 30
                lineHeightMode: Text.FixedHeight
                color: "#F3DDB4"
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: feature.article.summary ?? ""
                textFormat: Text.PlainText
                font.family: "Liberation Serif"
                font.pixelSize: 12
                lineHeight: 14
                lineHeightMode: Text.FixedHeight
                color: "#E0CCB3"
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: panel.launcherModel.openLink(feature.article.url ?? "")
        }
    }

    Text {
        objectName: "news-placeholder"
        x: 29
        y: 72.1
        width: 528
        height: 203
        visible: !panel.view.hasFeatured
        text: panel.view.placeholder
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        font.family: "Liberation Sans"
        font.pixelSize: 12
        color: "#A49B89"
    }

    Repeater {
        model: panel.launcherModel.articles

        Item {
            id: articleRow

            required property int index
            required property string title
            required property string summary
            required property string category
            required property string url
            required property string picture

            objectName: "article-" + index
            x: 29
            y: index === 0 ? 275.1 : 356.1
            width: 528
            height: 81
            Accessible.role: Accessible.Link
            Accessible.name: title

            Row {
                anchors.fill: parent
                spacing: 14

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 79
                    height: 58
                    color: "transparent"
                    border.color: "#705932"
                    border.width: 1

                    PictureBox {
                        x: 1
                        y: 1
                        width: 77
                        height: 56
                        source: articleRow.picture
                    }
                }

                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 528 - 79 - 14 - 14 - arrow.width - 6
                    spacing: 5

                    StyledText {
                        text: articleRow.category.toUpperCase()
                        size: 9
                        tracking: 1.4
                        colour: "#CCB57D"
                        family: "Liberation Sans"
                    }
                    Text {
                        width: parent.width
                        text: articleRow.title
                        textFormat: Text.PlainText
                        font.family: "Liberation Serif"
                        font.pixelSize: 15
                        lineHeight: 17
                        lineHeightMode: Text.FixedHeight
                        color: "#E6D6B9"
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: articleRow.summary
                        textFormat: Text.PlainText
                        font.family: "Liberation Serif"
                        font.pixelSize: 11
                        lineHeight: 13
                        lineHeightMode: Text.FixedHeight
                        color: "#C2B398"
                        elide: Text.ElideRight
                    }
                }

                Text {
                    id: arrow

                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u203A"
                    font.family: "Liberation Serif"
                    font.pixelSize: 29
                    color: "#D2B873"
                }
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                // qmllint disable unqualified
                onClicked: panel.launcherModel.openLink(articleRow.url)
                // qmllint enable unqualified
            }
        }
    }

    Item {
        objectName: "notes-row"
        x: 29
        y: 449.1
        width: 528
        height: 32

        TintedLabel {
            objectName: "notes"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: panel.launcherModel.texts["news-patch-notes"] ?? ""
            accessibleName: panel.launcherModel.texts["news-patch-notes-label"] ?? ""
            enabled: panel.view.notesEnabled
            onClicked: panel.launcherModel.openPatchNotes()
            tooltip: accessibleName

            icon: ViewKit.picture("icons/notes.png")
            iconSize: 26
        }

        TintedLabel {
            objectName: "refresh"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: panel.view.refreshLabel
            size: 9
            family: "Liberation Sans"
            muted: true
            enabled: panel.view.refreshEnabled
            onClicked: panel.launcherModel.refreshFeeds()
            tooltip: panel.view.refreshTooltip
        }
    }
}

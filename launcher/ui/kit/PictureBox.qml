import QtQuick

// A fixed picture slot: a dark box, the picture covering it (cut at the
// edges, aspect kept). Without a picture, or while one does not load, only
// the dark box shows.
Rectangle {
    id: box

    property string source

    color: "#14161D"
    clip: true

    Image {
        anchors.fill: parent
        source: box.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: status === Image.Ready
    }
}

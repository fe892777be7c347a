import QtQuick
import Parlova.Ui

// One message as a rounded bubble spanning the offered width. Text is drawn as written,
// as plain text, wrapped over as many lines as it needs.
Item {
    id: root

    property string message
    property real leadingInset: 0
    property color bubbleColor: WatchColors.gray
    readonly property real pt: ScreenScale.pt

    implicitWidth: ScreenScale.baseWidth * pt
    implicitHeight: bubble.height + 3 * pt

    Rectangle {
        id: bubble
        objectName: "bubble"
        x: root.leadingInset * root.pt
        width: root.width - x
        height: label.implicitHeight + 32 * root.pt
        radius: 10 * root.pt
        color: root.bubbleColor

        WatchText {
            id: label
            objectName: "messageText"
            x: 8 * root.pt
            y: 16 * root.pt
            // The row keeps 10 points between the text and its trailing spacer.
            width: bubble.width - 26 * root.pt
            points: 12
            text: root.message
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            color: "white"
        }
    }
}

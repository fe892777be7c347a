// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui

// One message as a rounded bubble spanning the offered width. Text is drawn as written,
// as plain text, wrapped over as many lines as it needs, a word too long for a line anywhere
// in it. The text is drawn in blocks, so a streamed piece lays out only the last one.
Item {
    id: root

    property string message
    // False for a message that is drawn by what a bubble adds below its text.
    property bool textShown: true
    // Drawn below the text, at its width.
    default property alias content: label.data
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

        Column {
            id: label
            objectName: "messageText"
            readonly property string text: root.message
            x: 8 * root.pt
            y: 16 * root.pt
            // The row keeps 10 points between the text and its trailing spacer.
            width: bubble.width - 26 * root.pt
            Accessible.role: Accessible.StaticText
            Accessible.name: text

            TextBlocks {
                id: blocks
                text: root.message
            }
            Repeater {
                model: root.textShown ? blocks : null
                delegate: WatchText {
                    required property string block
                    objectName: "messageBlock"
                    width: parent.width
                    points: 12
                    text: block
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    color: "white"
                }
            }
        }
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The text item is built only for a message that shows text; it reads the bubble's ids.
pragma ComponentBehavior: Bound
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Markdown

// One block of a message's text as its part of the message's rounded bubble, which spans the
// offered width: the first block draws the bubble's top, the last its bottom, and the blocks
// between them continue it. A message of one block is a whole bubble. Text is drawn as
// written, as plain text, wrapped over as many lines as it needs, a word too long for a line
// anywhere in it; an answer's block is drawn from its Markdown.
Item {
    id: root

    // The text of this block.
    property string message
    // Drawn from its Markdown (an answer) rather than as written (a prompt).
    property bool markdown: false
    // What a block inside code or a table goes on from, for Markdown.
    property string opening
    property bool firstBlock: true
    property bool lastBlock: true
    // Room above the bubble, where it follows another message.
    property real topGap: 0
    // False for a message that is drawn by what a bubble adds below its text.
    property bool textShown: true
    // Drawn below the text, at its width.
    default property alias content: label.data
    property real leadingInset: 0
    property color bubbleColor: WatchColors.gray
    readonly property real pt: ScreenScale.pt

    implicitWidth: ScreenScale.baseWidth * pt
    implicitHeight: topGap + piece.height + (lastBlock ? 3 * pt : 0)

    // Cuts the bubble's rounded ends off the blocks between them.
    Item {
        id: piece
        y: root.topGap
        width: root.width
        height: label.implicitHeight + (root.firstBlock ? 16 * root.pt : 0) +
                (root.lastBlock ? 16 * root.pt : 0)
        clip: !root.firstBlock || !root.lastBlock

        Rectangle {
            id: bubble
            objectName: "bubble"
            x: root.leadingInset * root.pt
            y: root.firstBlock ? 0 : -radius
            width: root.width - x
            height: piece.height - y + (root.lastBlock ? 0 : radius)
            radius: 10 * root.pt
            color: root.bubbleColor

            Column {
                id: label
                objectName: "messageText"
                // What a person reads: without markup characters.
                readonly property string text: root.markdown
                                               ? MarkdownText.plainText(root.message, root.opening)
                                               : root.message
                x: 8 * root.pt
                y: root.firstBlock ? 16 * root.pt : bubble.radius
                // The row keeps 10 points between the text and its trailing spacer.
                width: bubble.width - 26 * root.pt
                Accessible.role: Accessible.StaticText
                Accessible.name: text

                Repeater {
                    model: root.textShown ? 1 : 0
                    WatchText {
                        objectName: "messageBlock"
                        width: label.width
                        points: 12
                        textFormat: root.markdown ? Text.RichText : Text.PlainText
                        text: root.markdown ? MarkdownText.richText(root.message, root.opening,
                                                                    root.pt)
                                            : root.message
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        color: "white"
                    }
                }
            }
        }
    }
}

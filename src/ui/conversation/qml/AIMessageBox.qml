// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Parlova.Ui.Common
import Parlova.Ui.Conversation

// An answer of the assistant: full width, slightly translucent, drawn from its Markdown. An
// image answer shows its picture in place of the text; an answer that stopped at its bound says so under its end.
MessageBubble {
    id: root

    property bool isPicture: false
    // The picture and why it cannot be shown, as the message holds them.
    property var picture
    property string pictureError
    property string pictureUnavailableText
    // What a screen reader calls the picture.
    property string pictureName
    property bool tooLong: false
    property string tooLongText
    // The speaker control under a finished answer, and whether the answer is being read.
    property bool speakerShown: false
    property bool reading: false
    property string speakerName

    signal speakerTapped

    markdown: true
    leadingInset: 0
    bubbleColor: WatchColors.assistantBubbleFill
    textShown: !isPicture

    MessagePicture {
        visible: root.isPicture
        // Also the room the text keeps before its trailing spacer, so the picture sits centred.
        width: parent.width + 10 * root.pt
        image: root.picture
        error: root.pictureError
        unavailableText: root.pictureUnavailableText
        accessibleName: root.pictureName
    }

    WatchText {
        objectName: "tooLongMark"
        visible: root.tooLong && root.lastBlock
        width: parent.width
        topPadding: 6 * root.pt
        points: 11
        text: root.tooLongText
        wrapMode: Text.Wrap
        color: WatchColors.secondaryText
    }

    // Room for the control from the first piece of the answer on, so that the conversation
    // does not move under the user's finger when the answer ends and the control shows.
    Item {
        visible: root.textShown && root.lastBlock
        width: parent.width
        height: visible ? 26 * root.pt : 0

        RoundIconButton {
            objectName: "speakerControl"
            visible: root.speakerShown
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            icon: Qt.resolvedUrl(root.reading ? "../icons/speaker.stop.svg" : "../icons/speaker.svg")
            name: root.speakerName
            color: root.reading ? WatchColors.orange : WatchColors.neutralButtonFill
            onClicked: root.speakerTapped()
        }
    }
}

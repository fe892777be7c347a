// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick
import Qt.labs.qmlmodels
import Parlova.Ui.Common
import Parlova.Ui.Conversation
import Parlova.Ui.History
import Parlova.Ui.Chat

// The chat screen's conversation: one row per block of a message's text, then the spinner,
// the retry notice and the Send and Clear buttons, kept at the end while the screen asks for
// it.
ListView {
    id: conversation

    required property ParlovaScreen screen
    readonly property real pt: ScreenScale.pt
    // While the screen follows the end, every growth of the content (laid out after the
    // request) keeps the anchor at the bottom; a drag away from the end stops it.
    readonly property bool followEnd: screen.followingEnd
    readonly property bool atEnd: contentY >= endY() - 2 * pt
    // The width of a row between the side insets.
    readonly property real rowWidth: width - leftMargin - rightMargin

    leftMargin: ScreenScale.sideInset
    rightMargin: ScreenScale.sideInset
    topMargin: ScreenScale.endInset
    bottomMargin: ScreenScale.endInset
    flickableDirection: Flickable.VerticalFlick

    // Between messages; the blocks of one message follow each other without a gap.
    readonly property real messageGap: 8 * pt

    clip: true
    model: screen.blocks
    boundsBehavior: Flickable.StopAtBounds

    // A thin bar in the right inset showing which part of the conversation is in view; on a
    // round screen its track keeps inside the circle. Its parent is the view itself, not the
    // moving content.
    Rectangle {
        readonly property real track: conversation.height - 2 * conversation.topMargin

        objectName: "scrollIndicator"
        parent: conversation
        visible: conversation.visibleArea.heightRatio < 1
        x: conversation.width - conversation.rightMargin + 1 * conversation.pt
        y: conversation.topMargin + conversation.visibleArea.yPosition * track
        width: 2 * conversation.pt
        height: conversation.visibleArea.heightRatio * track
        radius: width / 2
        color: WatchColors.secondaryText
    }

    // One row per block of a message's text, so that only the blocks in view (and the
    // view's cache margin) have text items, however long a message is.
    delegate: DelegateChooser {
        role: "writer"

        DelegateChoice {
            roleValue: "user"
            UserMessageBox {
                required property int index
                required property string block
                required firstBlock
                required lastBlock
                objectName: "userBubble"
                width: (ListView.view as Conversation).rowWidth
                message: block
                topGap: firstBlock && index > 0 ? (ListView.view as Conversation).messageGap : 0
            }
        }
        // A request that failed, in a chat kept from before.
        DelegateChoice {
            roleValue: "failure"
            WatchText {
                required property int index
                objectName: "keptFailureNotice"
                x: 8 * (ListView.view as Conversation).pt
                width: (ListView.view as Conversation).rowWidth - 2 * x
                topPadding: index > 0 ? (ListView.view as Conversation).messageGap : 0
                points: 11
                text: Texts.get("error_message", "Something went wrong.")
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: WatchColors.secondaryText
            }
        }
        DelegateChoice {
            AIMessageBox {
                required property int index
                required property string block
                required firstBlock
                required lastBlock
                required property var type
                required property var image
                required property string imageError
                required tooLong
                required opening
                required property int messageRow
                objectName: "assistantBubble"
                width: (ListView.view as Conversation).rowWidth
                message: block
                topGap: firstBlock && index > 0 ? (ListView.view as Conversation).messageGap : 0
                isPicture: type === "image"
                picture: image
                pictureError: imageError
                pictureUnavailableText: Texts.get("watch_picture_unavailable", "Picture not available")
                pictureName: Texts.get("watch_answer_picture", "Picture")
                tooLongText: Texts.get("watch_answer_too_long", "The answer is too long to show in full")
                speakerShown: !isPicture && block !== ""
                              && messageRow !== (ListView.view as Conversation).screen.readAloud.streamingRow
                reading: (ListView.view as Conversation).screen.readAloud.readingRow === messageRow
                speakerName: reading ? Texts.get("watch_stop_button", "Stop")
                                     : Texts.get("watch_read_aloud_button", "Read aloud")
                onSpeakerTapped: (ListView.view as Conversation).screen.readAloud.toggle(messageRow)
            }
        }
    }

    footer: Column {
        id: footer

        // A footer gets no properties from its view, so it finds the screen through it.
        readonly property ParlovaScreen screen: (ListView.view as Conversation).screen
        readonly property real pt: ScreenScale.pt

        width: (ListView.view as Conversation).rowWidth
        spacing: 8 * pt
        topPadding: ListView.view.count > 0 ? 8 * pt : 0

        LoadingView {
            objectName: "loadingView"
            width: parent.width
            visible: footer.screen.messageWaiting
        }

        WatchText {
            objectName: "phaseLine"
            x: 8 * footer.pt
            width: parent.width - 2 * x
            visible: text !== ""
            points: 11
            // What the running answer is doing before its text arrives; nothing otherwise.
            text: {
                switch (footer.screen.phase) {
                case ChatViewModel.Thinking:
                    return Texts.get("thinking", "Thinking...");
                case ChatViewModel.SearchingWeb:
                    return Texts.get("web_searching", "Searching the web...");
                case ChatViewModel.SearchingFiles:
                    return Texts.get("file_searching", "Searching files...");
                case ChatViewModel.GeneratingImage:
                    return Texts.get("generating_image", "Generating image...");
                case ChatViewModel.PreparingModel:
                    return Texts.get("watch_preparing_model", "Preparing the model… %1 %")
                        .arg(footer.screen.preparingPercent);
                default:
                    return "";
                }
            }
            elide: Text.ElideRight
            color: WatchColors.secondaryText
        }

        Column {
            objectName: "cutNotice"
            x: 8 * footer.pt
            width: parent.width - 2 * x
            visible: footer.screen.continueOffered
            spacing: 4 * footer.pt

            WatchText {
                width: parent.width
                points: 11
                text: Texts.get("watch_answer_cut", "The answer reached its length limit.")
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: WatchColors.secondaryText
            }
            WatchButton {
                objectName: "continueButton"
                width: parent.width
                text: Texts.get("continue_generating", "Continue")
                fill: WatchColors.neutralButtonFill
                onClicked: footer.screen.continueAnswer()
            }
        }

        WatchText {
            objectName: "readAloudNotice"
            x: 8 * footer.pt
            width: parent.width - 2 * x
            visible: text !== ""
            points: 11
            text: footer.screen.readAloud.notice
            wrapMode: Text.Wrap
            color: WatchColors.secondaryText
        }

        WatchText {
            objectName: "historyNotice"
            x: 8 * footer.pt
            width: parent.width - 2 * x
            visible: !footer.screen.history.chatKept
            points: 11
            text: Texts.get("watch_history_not_kept",
                           "This chat is not being kept: the history cannot be written.")
            wrapMode: Text.Wrap
            color: WatchColors.secondaryText
        }

        // Kept off the window's edges, where the scroll indicator runs.
        Column {
            objectName: "failureNotice"
            x: 8 * footer.pt
            width: parent.width - 2 * x
            visible: footer.screen.retryOffered
            spacing: 4 * footer.pt

            WatchText {
                objectName: "failureNoticeText"
                width: parent.width
                points: 11
                text: Texts.get("error_message", "Something went wrong.")
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: WatchColors.secondaryText
            }
            WatchButton {
                objectName: "retryButton"
                width: parent.width
                text: Texts.get("watch_retry_button", "Retry")
                fill: WatchColors.neutralButtonFill
                onClicked: footer.screen.retry()
            }
        }

        Row {
            width: parent.width
            spacing: 8 * footer.pt

            // Stops the answer while one is on its way.
            WatchButton {
                objectName: "sendButton"
                readonly property bool stops: footer.screen.answerRunning
                width: (parent.width - parent.spacing) / 2
                text: stops ? Texts.get("watch_stop_button", "Stop") : Texts.get("watch_send_button", "Send")
                fill: stops ? WatchColors.orange : WatchColors.green
                onClicked: stops ? footer.screen.stop() : footer.screen.speak()
            }
            WatchButton {
                objectName: "clearButton"
                width: (parent.width - parent.spacing) / 2
                text: Texts.get("watch_clear_button", "Clear")
                fill: WatchColors.red
                onClicked: footer.screen.clear()
            }
        }

        // The screen's secondary controls: History at the left, Settings at the right.
        Item {
            width: parent.width
            height: Math.max(conversationHistory.height, 24 * footer.pt)

            HistoryControl {
                id: conversationHistory
                objectName: "conversationHistoryControl"
                anchors.verticalCenter: parent.verticalCenter
                label: Texts.get("history", "History")
                onClicked: footer.screen.showHistory()
            }
            RoundIconButton {
                objectName: "conversationSettingsButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                icon: Qt.resolvedUrl("../icons/gear.svg")
                name: Texts.get("watch_settings_title", "Settings")
                onClicked: footer.screen.settings.open()
            }
        }

        Rectangle {
            objectName: "bottomAnchor"
            width: 1 * footer.pt
            height: 1 * footer.pt
            color: "transparent"
        }
    }

    NumberAnimation {
        id: scrollAnimation
        target: conversation
        property: "contentY"
        duration: 200
        easing.type: Easing.InOutQuad
    }

    onContentHeightChanged: if (followEnd)
        scrollToEnd()
    onHeightChanged: if (followEnd)
        scrollToEnd()
    onOriginYChanged: if (followEnd)
        scrollToEnd()
    // The user took the list away from the end: a scroll still on its way there must not
    // pull the list back.
    onFollowEndChanged: if (!followEnd)
        scrollAnimation.stop()
    onMovementStarted: screen.viewMoved(false)
    onMovementEnded: screen.viewMoved(atEnd)

    // The end is read from the content's extent, not found with positionViewAtEnd(): that
    // moves the list's origin, so the old position would name another place and the
    // animation would sweep the whole conversation, building every row on its way.
    // Where the content rests when scrolled to its end, its bottom margin included. A function,
    // not a binding: a handler of the content's growth must not read the height before it.
    function endY(): real {
        return Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height);
    }

    function scrollToEnd() {
        const to = endY();
        if (scrollAnimation.running && scrollAnimation.to === to)
            return;
        scrollAnimation.stop();
        scrollAnimation.from = contentY;
        scrollAnimation.to = to;
        scrollAnimation.start();
    }

    Connections {
        target: conversation.screen
        function onScrollToEndRequested() {
            conversation.scrollToEnd();
        }
        function onBlockPositionRequested(blockRow: int) {
            scrollAnimation.stop();
            conversation.positionViewAtIndex(blockRow, ListView.Beginning);
        }
    }

    // Offered while the user reads above the end and the answer goes on below.
    Rectangle {
        id: jumpToEnd
        objectName: "jumpToEnd"
        parent: conversation
        visible: !conversation.followEnd && !conversation.atEnd
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6 * conversation.pt
        width: 28 * conversation.pt
        height: width
        radius: width / 2
        color: WatchColors.jumpButtonFill
        Accessible.role: Accessible.Button
        Accessible.name: Texts.get("watch_jump_to_end", "Jump to the end")
        Accessible.onPressAction: conversation.screen.jumpToEnd()

        // A chevron pointing down, from two bars.
        Repeater {
            model: [45, -45]
            Rectangle {
                required property int modelData
                x: parent.width / 2 - (modelData > 0 ? width - height / 2 : height / 2)
                y: parent.height / 2 - height / 2
                width: parent.width * 0.32
                height: 2.5 * ScreenScale.pt
                radius: height / 2
                color: WatchColors.primaryText
                transformOrigin: modelData > 0 ? Item.Right : Item.Left
                rotation: modelData
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: conversation.screen.jumpToEnd()
        }
    }
}

import QtQuick
import Qt.labs.qmlmodels
import Parlova.Ui

// The chat screen's conversation: one bubble per row, then the spinner, the retry notice and
// the Send and Clear buttons, kept at the end while the screen asks for it.
ListView {
    id: conversation

    required property ParlovaScreen screen
    readonly property real pt: ScreenScale.pt
    // Set by the screen's requests, dropped when the user drags: while set, every growth
    // of the content (laid out after the request) keeps the anchor at the bottom.
    property bool followEnd: false

    spacing: 8 * pt
    clip: true
    model: screen.messages
    boundsBehavior: Flickable.StopAtBounds

    // A thin bar at the right edge showing which part of the conversation is in view. Its
    // parent is the view itself, not the moving content.
    Rectangle {
        objectName: "scrollIndicator"
        parent: conversation
        visible: conversation.visibleArea.heightRatio < 1
        x: conversation.width - width - 1 * conversation.pt
        y: conversation.visibleArea.yPosition * conversation.height
        width: 2 * conversation.pt
        height: conversation.visibleArea.heightRatio * conversation.height
        radius: width / 2
        color: WatchColors.secondaryText
    }

    delegate: DelegateChooser {
        role: "writer"

        DelegateChoice {
            roleValue: "user"
            UserMessageBox {
                required property string text
                objectName: "userBubble"
                width: ListView.view.width
                message: text
            }
        }
        DelegateChoice {
            AIMessageBox {
                required property string text
                required property var type
                required property var image
                required property string imageError
                objectName: "assistantBubble"
                width: ListView.view.width
                message: text
                isPicture: type === "image"
                picture: image
                pictureError: imageError
                pictureUnavailableText: (ListView.view as Conversation).screen.pictureUnavailable.text
            }
        }
    }

    footer: Column {
        id: footer

        // A footer gets no properties from its view, so it finds the screen through it.
        readonly property ParlovaScreen screen: (ListView.view as Conversation).screen
        readonly property real pt: ScreenScale.pt

        width: ListView.view.width
        spacing: 8 * pt
        topPadding: ListView.view.count > 0 ? 8 * pt : 0

        LoadingView {
            objectName: "loadingView"
            width: parent.width
            visible: footer.screen.messageWaiting
        }

        // Kept off the window's edges, where the scroll indicator runs.
        Column {
            objectName: "failureNotice"
            x: 8 * footer.pt
            width: parent.width - 2 * x
            visible: footer.screen.retryOffered
            spacing: 4 * footer.pt

            WatchText {
                width: parent.width
                points: 11
                text: footer.screen.failureNotice.text
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: WatchColors.secondaryText
            }
            WatchButton {
                objectName: "retryButton"
                width: parent.width
                text: footer.screen.retryTitle.text
                fill: WatchColors.neutralButtonFill
                onClicked: footer.screen.retry()
            }
        }

        Row {
            width: parent.width
            spacing: 8 * footer.pt

            WatchButton {
                objectName: "sendButton"
                width: (parent.width - parent.spacing) / 2
                text: footer.screen.sendTitle.text
                fill: WatchColors.green
                onClicked: footer.screen.send()
            }
            WatchButton {
                objectName: "clearButton"
                width: (parent.width - parent.spacing) / 2
                text: footer.screen.clearTitle.text
                fill: WatchColors.red
                onClicked: footer.screen.clear()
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
    onMovementStarted: followEnd = false

    // The end is read from the content's extent, not found with positionViewAtEnd(): that
    // moves the list's origin, so the old position would name another place and the
    // animation would sweep the whole conversation, building every row on its way.
    function scrollToEnd() {
        const to = Math.max(originY, originY + contentHeight - height);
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
            conversation.followEnd = true;
            conversation.scrollToEnd();
        }
    }
}
